#include "controls/ip_address_ctrl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace trelvik {

namespace {

constexpr int kMaxOctet = 255;
constexpr int kMaxDigits = 3;

} // namespace

QValidator::State COctetValidator::validate(QString& input, int& pos) const
{
    (void)pos;
    if (input.isEmpty())
        return Acceptable;
    if (input.size() > kMaxDigits)
        return Invalid;
    for (QChar c : input)
        if (c < u'0' || c > u'9')
            return Invalid;
    return input.toInt() <= kMaxOctet ? Acceptable : Invalid;
}

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    auto* validator = new COctetValidator(this);
    for (int i = 0; i < kFieldCount; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setBackgroundRole(QPalette::Base);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        field->setMaxLength(kMaxDigits);
        field->setMinimumWidth(0);
        field->setObjectName(QStringLiteral("octet%1").arg(i));
        // The whole field is one tab stop: Tab enters at the first box.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        layout->addWidget(field, 1);
        m_fields[static_cast<std::size_t>(i)] = field;
    }
    setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_fields[0]);
}

uint32_t CIPAddressCtrl::GetAddress() const
{
    uint32_t address = 0;
    for (QLineEdit* field : m_fields)
        address = (address << 8) | static_cast<uint32_t>(field->text().toInt() & 0xFF);
    return address;
}

void CIPAddressCtrl::SetAddress(uint32_t address)
{
    for (int i = 0; i < kFieldCount; ++i)
        m_fields[static_cast<std::size_t>(i)]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

void CIPAddressCtrl::ClearAddress()
{
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool CIPAddressCtrl::IsBlank() const
{
    for (QLineEdit* field : m_fields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

QString CIPAddressCtrl::GetText() const
{
    QStringList parts;
    for (QLineEdit* field : m_fields)
        parts << field->text();
    return parts.join(u'.');
}

int CIPAddressCtrl::FieldIndex(const QObject* object) const
{
    for (int i = 0; i < kFieldCount; ++i)
        if (m_fields[static_cast<std::size_t>(i)] == object)
            return i;
    return -1;
}

void CIPAddressCtrl::FocusField(int index, bool selectAll, bool cursorAtEnd)
{
    if (index < 0 || index >= kFieldCount)
        return;
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    if (selectAll)
        field->selectAll();
    else
        field->setCursorPosition(cursorAtEnd ? static_cast<int>(field->text().size()) : 0);
}

void CIPAddressCtrl::OnFieldEdited(int index)
{
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    if (field->text().size() == kMaxDigits && field->cursorPosition() == kMaxDigits)
        FocusField(index + 1, true);
    emit AddressChanged();
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    int index = FieldIndex(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
    switch (key->key()) {
    case Qt::Key_Period:
        if (!field->text().isEmpty())
            FocusField(index + 1, true);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (atStart && index > 0) {
            FocusField(index - 1, false, true);
            return key->key() == Qt::Key_Left;
        }
        break;
    case Qt::Key_Right:
        if (atEnd && index + 1 < kFieldCount) {
            FocusField(index + 1, false, false);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace trelvik
