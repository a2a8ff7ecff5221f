/*
 * A small dialog around one line of search targets. Each edit refreshes a count line and clears
 * the last fault; OK hands the text to the owner's callback, whose answer decides whether the
 * dialog closes. The wording comes from the search targets flow, so this code only lays out and
 * connects.
 */
#include "ui/qt/search_targets_dialog.h"

#include "ui/qt/dialog_text.h"
#include "ui/qt/controls/plain_text.h"
#include "frontend/search_targets_flow.h"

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
    SetPlainText(*hint, QString::fromStdString(SearchTargetsHint()));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // The widgets belong to the dialog through their parent, so the member pointers are never
    // deleted here.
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
    // The starting text was set before the signal was connected, so the first count needs its own
    // call. It uses m_count and m_fault, which must both exist by now.
    ShowCount();
}

void SearchTargetsDialog::ShowCount()
{
    // A fault speaks of the text that was refused and no longer holds once that text changes.
    m_fault->hide();
    SetPlainText(*m_count, QString::fromStdString(SearchTargetsCountLine(m_edit->text().toStdString())));
}

void SearchTargetsDialog::accept()
{
    // Without a callback the fault is empty and the dialog simply closes.
    std::string fault = m_accepted ? m_accepted(m_edit->text().toStdString()) : std::string();
    if (!fault.empty()) {
        // The window stays open with what was typed, so that it can be put right.
        SetPlainText(*m_fault, QString::fromStdString(fault));
        m_fault->show();
        return;
    }
    // Only the base class closes the dialog and sets the Accepted result.
    QDialog::accept();
}

} // namespace trelvik
