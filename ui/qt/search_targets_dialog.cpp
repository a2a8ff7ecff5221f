#include "ui/qt/search_targets_dialog.h"

#include "ui/qt/dialog_text.h"
#include "ui/qt/controls/plain_text.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace trelvik {

SearchTargetsDialog::SearchTargetsDialog(const std::string& text, AcceptFn accepted, QWidget* parent)
    : QDialog(parent), m_accepted(std::move(accepted))
{
    setObjectName(QStringLiteral("searchTargetsDialog"));
    setWindowTitle(TrText("搜索其他网段"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(this);
    SetPlainText(*hint, TrText("路由器另一侧的设备：逐个地址单播搜索。用逗号分隔地址、/16 到 /32 的网段或地址范围 A-B，"
                               "共最多 %1 个地址；留空则只搜索本地网段。")
                            .arg(kMaxSearchTargets));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_edit = new QLineEdit(QString::fromStdString(text), this);
    m_edit->setObjectName(QStringLiteral("searchTargetsEdit"));
    m_edit->setPlaceholderText(QStringLiteral("10.62.1.0/24, 10.63.0.10-10.63.0.40"));
    layout->addWidget(m_edit);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("searchTargetsCount"));
    layout->addWidget(m_count);
    m_fault = new QLabel(this);
    m_fault->setObjectName(QStringLiteral("searchTargetsFault"));
    m_fault->setStyleSheet(QStringLiteral("color: #c00000"));
    m_fault->setWordWrap(true);
    m_fault->hide();
    layout->addWidget(m_fault);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(TrText("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(TrText("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchTargetsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SearchTargetsDialog::reject);
    layout->addWidget(buttons);
    connect(m_edit, &QLineEdit::textChanged, this, &SearchTargetsDialog::ShowCount);
    ShowCount();
}

void SearchTargetsDialog::ShowCount()
{
    TargetList list = ParseTargetList({m_edit->text().toStdString()});
    m_fault->hide();
    if (list.fault == TargetListFault::kNone)
        SetPlainText(*m_count, TrText("共 %1 个地址").arg(list.count));
    else
        SetPlainText(*m_count, QString());
}

void SearchTargetsDialog::accept()
{
    std::string text = m_edit->text().trimmed().toStdString();
    TargetList list = ParseTargetList({text});
    if (list.fault != TargetListFault::kNone) {
        // The window stays open with what was typed, so that it can be put right.
        SetPlainText(*m_fault, QString::fromStdString(TargetListMessage(list)));
        m_fault->show();
        return;
    }
    if (m_accepted && !m_accepted(text, list)) {
        SetPlainText(*m_fault, TrText("设置无法保存"));
        m_fault->show();
        return;
    }
    QDialog::accept();
}

} // namespace trelvik
