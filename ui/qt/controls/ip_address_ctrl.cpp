/*
 * Edits an IPv4 address in four line edits that act as one field. An event filter sees the keys,
 * mouse and focus events of the boxes first; what it lets through reaches the line edit, where the
 * validator limits the text and textEdited leads to OnFieldEdited. Pastes by key, menu or middle
 * button go through PasteAddress and replace the whole address. Between events, m_advancedInto
 * remembers the box the focus jumped into by itself, and m_clickFocused the box a click has just
 * focused.
 */
#include "ui/qt/controls/ip_address_ctrl.h"

#include "platform/ipv4.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include <memory>
#include <optional>

namespace trelvik {

namespace {

constexpr int kMaxOctet = 255;
constexpr int kMaxDigits = 3;

// The line edit's menu names its entries only by their text, which ends in the
// entry's standard shortcut whatever the language.
bool IsMenuEntryFor(const QAction* action, QKeySequence::StandardKey key)
{
    return action->text().endsWith(u'\t' + QKeySequence(key).toString(QKeySequence::NativeText));
}

} // namespace

// An empty box is acceptable, so an address can be left blank. The other answers are Acceptable or
// Invalid with nothing between, so a wrong key is refused at once: after 25, a 6 would make 256
// and does not appear.
QValidator::State COctetValidator::validate(QString& input, int& pos) const
{
    (void)pos;
    if (input.isEmpty())
        return Acceptable;
    if (input.size() > kMaxDigits)
        return Invalid;
    // Checked before the conversion because toInt would also take a sign or spaces. With at most
    // three digits left, it cannot overflow.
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
    // One validator serves the four boxes, as it keeps no state between calls.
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
        // Dropped text would bypass the address paste; a box takes only keys and pastes.
        field->setAcceptDrops(false);
        field->setObjectName(QStringLiteral("octet%1").arg(i));
        // The whole field is one tab stop: Tab enters at the first box.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        field->installEventFilter(this);
        // textEdited comes from the user's edits and not from setText or clear, so SetAddress and
        // ClearAddress neither move the focus nor emit AddressChanged.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        layout->addWidget(field, 1);
        m_fields[static_cast<std::size_t>(i)] = field;
    }
    setFocusPolicy(Qt::NoFocus);
    // Giving the focus to the control as a whole puts it in the first box.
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
    // The shifts are 24, 16, 8 and 0. Address 0 fills the boxes with zeros; it does not blank
    // them.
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
    // Empty boxes keep their place: 10, blank, 0 and 1 give "10..0.1", and a blank field gives
    // three dots.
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
    // Lets a caller pass index + 1 unchecked: a period in the last box asks for box 4 and nothing
    // happens.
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
    // The focus moves on only when the third digit ends up before the cursor at the end, so
    // correcting a digit in the middle of a full box stays there.
    if (field->text().size() == kMaxDigits && field->cursorPosition() == kMaxDigits && index + 1 < kFieldCount) {
        FocusField(index + 1, true);
        m_advancedInto = index + 1;
    }
    emit AddressChanged();
}

void CIPAddressCtrl::PasteAddress(QClipboard::Mode mode)
{
    QString text = QGuiApplication::clipboard()->text(mode).trimmed();
    std::optional<uint32_t> address = ParseIpv4Strict(text.toStdString());
    // Text that is not an address leaves the boxes untouched and emits nothing.
    if (!address)
        return;
    SetAddress(*address);
    m_advancedInto = -1;
    // Emitted by hand, since SetAddress stays silent.
    emit AddressChanged();
}

void CIPAddressCtrl::CopyAddress() const
{
    // A blank field leaves the clipboard as it was; in a partly filled one the empty boxes are
    // copied as 0.
    if (!IsBlank())
        QGuiApplication::clipboard()->setText(QString::fromStdString(FormatDottedIp(GetAddress())));
}

std::unique_ptr<QMenu> CIPAddressCtrl::CreateFieldMenu(int index)
{
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    std::unique_ptr<QMenu> menu(field->createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (IsMenuEntryFor(action, QKeySequence::Paste)) {
            // The entry's own connection must go first, or the line edit would also paste the raw
            // text into this one box.
            disconnect(action, &QAction::triggered, field, nullptr);
            connect(action, &QAction::triggered, this, [this] { PasteAddress(QClipboard::Clipboard); });
        } else if (IsMenuEntryFor(action, QKeySequence::Copy) && !field->hasSelectedText()) {
            disconnect(action, &QAction::triggered, field, nullptr);
            connect(action, &QAction::triggered, this, [this] { CopyAddress(); });
            // Qt disables Copy when nothing is selected; here it then copies the whole address, so
            // it depends on the boxes instead.
            action->setEnabled(!IsBlank());
        }
    }
    return menu;
}

bool CIPAddressCtrl::OnFieldKey(int index, QKeyEvent* key)
{
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return false; // a modifier alone is not yet a key of the address
    default:
        break;
    }
    bool justAdvanced = m_advancedInto == index;
    m_advancedInto = -1;
    if (key->matches(QKeySequence::Paste)) {
        PasteAddress(QClipboard::Clipboard);
        return true;
    }
    if (key->matches(QKeySequence::Copy) && !field->hasSelectedText()) {
        CopyAddress();
        return true;
    }
    // A selection rules out both edges, so the arrow keys and Backspace first act on the selected
    // text as usual.
    bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
    switch (key->key()) {
    case Qt::Key_Period:
        if (!justAdvanced && !field->text().isEmpty())
            FocusField(index + 1, true);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        if (atStart && index > 0) {
            FocusField(index - 1, false, true);
            // Backspace only moves to the end of the previous box: the event still goes to the box
            // it was pressed in, where nothing stands before the cursor.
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
        // A lone 0 is a placeholder, not the start of a number: the digit replaces it
        // wherever the cursor stands.
        if (key->text().size() == 1 && key->text()[0].isDigit() && field->text() == QLatin1String("0"))
            field->clear();
        break;
    }
    // The key goes on to the line edit, which types the digit into the box that may just have been
    // cleared.
    return false;
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    int index = FieldIndex(watched);
    if (index < 0)
        return QFrame::eventFilter(watched, event);
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    switch (event->type()) {
    case QEvent::KeyPress:
        if (OnFieldKey(index, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::FocusIn:
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            m_clickFocused = index;
        break;
    case QEvent::FocusOut:
        // Marks belong to the box that had the focus, so none may outlive it and change how a
        // later click, drag or period is taken.
        m_clickFocused = -1;
        m_holdSelection = false;
        if (m_advancedInto == index)
            m_advancedInto = -1;
        break;
    case QEvent::MouseButtonPress:
        // Focus is given before the press arrives; the press that brought it selects
        // the box rather than putting the cursor beside what it holds.
        if (m_clickFocused == index && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Cleared at once, so a second click in the same box places the cursor normally.
            m_clickFocused = -1;
            m_holdSelection = true;
            field->selectAll();
            return true;
        }
        m_clickFocused = -1;
        break;
    case QEvent::MouseMove:
        // Until the button is released, moves are swallowed, or a slight drag during the click
        // would change the selection just made.
        if (m_holdSelection)
            return true;
        break;
    case QEvent::MouseButtonRelease:
        m_holdSelection = false;
        // The X11 selection pasted by the middle button goes in as an address too.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (QGuiApplication::clipboard()->supportsSelection())
                PasteAddress(QClipboard::Selection);
            // Consumed even when nothing was pasted, so the line edit never inserts the selection
            // as raw text.
            return true;
        }
        break;
    case QEvent::ContextMenu:
        // exec returns only after the menu closes, and the temporary that owns the menu lives
        // until then.
        CreateFieldMenu(index)->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace trelvik
