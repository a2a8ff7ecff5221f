#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPushButton>

#include <array>

namespace trelvik {

// A push button drawn entirely from pictures: one per state (normal, pressed,
// under the pointer, disabled), copied at their own size to the top-left corner
// and clipped by the button. It may draw its text over the picture with its own
// font, colours and shadow. Nothing else is drawn: no frame, no focus mark, and
// what lies outside the picture shows the parent through.
class CBitButtonNL : public QPushButton {
    Q_OBJECT

public:
    explicit CBitButtonNL(QWidget* parent = nullptr);
    explicit CBitButtonNL(const QString& text, QWidget* parent = nullptr);
    ~CBitButtonNL() override;

    enum BitmapSlot { kNormal = 0, kPressed = 1, kHover = 2, kDisabled = 3 };

    // Takes the pictures; a null image is none. Without a normal picture the
    // button holds none at all. Returns true.
    bool SetBitmaps(const QImage& hNormal, const QImage& hPressed = {}, const QImage& hHover = {},
                    const QImage& hDisabled = {});
    // The same from image files; an empty path is none. A file that cannot be
    // read as a picture leaves the button without any picture and returns false.
    bool SetBitmaps(const QString& hNormal, const QString& hPressed = {}, const QString& hHover = {},
                    const QString& hDisabled = {});

    // Setters store, rebuild the font where they change it, repaint when asked,
    // and return the button so that calls can be chained.
    virtual CBitButtonNL& SetShowText(bool bShow, bool bRepaint = true);
    virtual CBitButtonNL& SetFontBold(bool bBold, bool bRepaint = true);
    // Face names are kept whole: font names here are not bound to 31 characters.
    virtual CBitButtonNL& SetFontName(const QString& strName, bool bRepaint = true);
    virtual CBitButtonNL& SetFontUnderline(bool bSet, bool bRepaint = true);
    virtual CBitButtonNL& SetFontItalic(bool bSet, bool bRepaint = true);
    // Size in points; the width goes back to the face's own.
    virtual CBitButtonNL& SetFontSize(int nPoints, bool bRepaint = true);
    virtual CBitButtonNL& SetLogFont(const QFont& lf, bool bRepaint = true);
    virtual CBitButtonNL& SetTextShadow(bool bShow, int dx = 3, int dy = 2, bool bRepaint = true);
    virtual CBitButtonNL& SetShadowColor(const QColor& crShadow, bool bRepaint = true);
    virtual CBitButtonNL& SetEmbossDisabled(bool bEmboss, bool bRepaint = true);
    virtual CBitButtonNL& SetTextColors(const QColor& crNormal, const QColor& crPressed, const QColor& crHover,
                                        bool bRepaint = true);

    // Draw the picture for the state, and the text into `prcCaption`.
    virtual void DrawTheBitmap(QPainter* pDC, bool bHasTitle, const QRect& prcItem, QRect* prcCaption,
                               bool bIsPressed, bool bIsDisabled);
    virtual void DrawTheText(QPainter* pDC, const QString& pszTitle, const QRect& prcItem, QRect* prcCaption,
                             bool bIsPressed, bool bIsDisabled);

    const QImage& Bitmap(BitmapSlot slot) const { return m_csBitmaps[slot].image; }
    const QFont& TextFont() const { return m_font; }
    bool IsMouseOnButton() const { return m_bMouseOnButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    void DrawItem(QPainter* pDC, const QRect& rcItem, bool bPressed, bool bDisabled);
    void OnMouseMove(Qt::MouseButtons nFlags, const QPoint& point);
    void OnMouseLeave();
    void OnClicked();

private:
    struct HeldBitmap {
        QImage image;
        int dwWidth = 0;
        int dwHeight = 0;
    };

    void Init();
    void FreeBitmaps();
    void ReconstructFont();
    void Repaint(bool bRepaint);
    void SetMouseOnButton(bool bOn);

    bool m_bShowText = false;
    bool m_bMouseOnButton = false;
    bool m_bIsPressed = false;
    bool m_bIsDisabled = false;
    bool m_bEmbossDisabled = true;
    std::array<HeldBitmap, 4> m_csBitmaps{};
    QColor m_crTextNormal;
    QColor m_crTextPressed;
    QColor m_crTextHover;
    QFont m_lf;
    QFont m_font;
    bool m_bShadow = false;
    QColor m_crShadow = Qt::black;
    int m_nShadowDX = 3;
    int m_nShadowDY = 2;
};

} // namespace trelvik
