#pragma once

#include <QFrame>
#include <QValidator>

#include <array>
#include <cstdint>

class QLineEdit;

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

signals:
    // The user changed a box.
    void AddressChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int FieldIndex(const QObject* object) const;
    void FocusField(int index, bool selectAll, bool cursorAtEnd = false);
    void OnFieldEdited(int index);

    std::array<QLineEdit*, kFieldCount> m_fields{};
};

} // namespace trelvik
