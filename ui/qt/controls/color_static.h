#pragma once

#include <QColor>
#include <QLabel>

namespace trelvik {

// A label with its own text colour and no background: whatever the parent paints
// behind it shows through, and a new text or font leaves nothing of the old one.
class CColorStatic : public QLabel {
    Q_OBJECT

public:
    explicit CColorStatic(QWidget* parent = nullptr);
    explicit CColorStatic(const QString& text, QWidget* parent = nullptr);

    // Shows at the next repaint; the caller invalidates the label.
    void SetTextColor(const QColor& crText) { m_crText = crText; }
    const QColor& TextColor() const { return m_crText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Init();

    QColor m_crText;
};

} // namespace trelvik
