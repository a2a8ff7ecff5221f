#pragma once

#include <QClipboard>
#include <QFrame>
#include <QValidator>

#include <array>
#include <cstdint>
#include <memory>

class QLineEdit;
class QMenu;

namespace trelvik {

// One octet box: up to three digits with a value of at most 255; anything else is
// refused as it is typed.
class COctetValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// An IPv4 address-entry field: four octet boxes. A blank box reads as 0, a value
// shows as dotted text, a full stop or a third digit moves on to the next box.
// A box entered by a click or Tab has its text selected, and a box holding a lone
// 0 is replaced by the digit typed, so typing an address overwrites what was there.
// A dotted address pasted into any box fills all four; other pasted text is
// ignored. Copy with nothing selected copies the whole address.
class CIPAddressCtrl : public QFrame {
    Q_OBJECT

public:
    static constexpr int kFieldCount = 4;

    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // The address in number form, first octet in the top byte.
    uint32_t GetAddress() const;
    void SetAddress(uint32_t address);
    void ClearAddress();
    bool IsBlank() const;

    // The boxes as dotted text; a blank box shows as nothing.
    QString GetText() const;

    QLineEdit* Field(int index) const { return m_fields[static_cast<std::size_t>(index)]; }

    // A box's context menu: the line edit's own, with paste, and copy when nothing
    // is selected, working on the whole address as the keys do.
    std::unique_ptr<QMenu> CreateFieldMenu(int index);

signals:
    // The user changed a box.
    void AddressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FieldIndex(const QObject* object) const;
    void FocusField(int index, bool selectAll, bool cursorAtEnd = false);
    void OnFieldEdited(int index);
    bool OnFieldKey(int index, QKeyEvent* key);
    void PasteAddress(QClipboard::Mode mode);
    void CopyAddress() const;

    std::array<QLineEdit*, kFieldCount> m_fields{};
    // The box that a click has just focused: the click's press selects its text
    // instead of placing the cursor.
    int m_clickFocused = -1;
    // Set while the button of that press is held: a drag would shrink the selection.
    bool m_holdSelection = false;
    // The box that a full box has just moved on to: a full stop typed next belongs
    // to the address being typed and stays in it.
    int m_advancedInto = -1;
};

} // namespace trelvik
