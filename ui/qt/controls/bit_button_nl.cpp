/*
 * Paints a push button from up to four pictures and an optional caption in place of the style's
 * own drawing. Setters and mouse handlers change stored state and ask for an update; paintEvent
 * then passes through DrawItem, which draws the picture first and the text over it. The normal
 * picture carries the rest: without it no picture is held or drawn. m_lf is the font the setters
 * edit and m_font the copy used for drawing, so an edit counts only after ReconstructFont.
 */
#include "ui/qt/controls/bit_button_nl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace trelvik {

namespace {

// A pressed button's text, and its normal picture when it has no pressed one,
// sit this much lower and further right.
constexpr int kPressedShift = 1;

constexpr int kTextFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

CBitButtonNL::CBitButtonNL(QWidget* parent) : QPushButton(parent)
{
    Init();
}

CBitButtonNL::CBitButtonNL(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    Init();
}

CBitButtonNL::~CBitButtonNL() = default;

void CBitButtonNL::Init()
{
    // The pointer is tracked from the first move over the button, not only while
    // a mouse button is held.
    setMouseTracking(true);
    setAutoFillBackground(false);
    // The application's palette is asked, not the widget's own, so a palette set on a parent does
    // not colour the caption. The three states start with one colour; hovering changes the text
    // only after SetTextColors.
    QColor text = QApplication::palette(this).color(QPalette::Active, QPalette::ButtonText);
    m_crTextNormal = text;
    m_crTextPressed = text;
    m_crTextHover = text;
    // Taken once, at construction: a later setFont on the widget does not reach the caption, which
    // follows the font setters of this class.
    m_lf = font();
    ReconstructFont();
    // Connected first, so it runs before any handler the parent connects.
    connect(this, &QAbstractButton::clicked, this, &CBitButtonNL::OnClicked);
}

bool CBitButtonNL::SetBitmaps(const QImage& hNormal, const QImage& hPressed, const QImage& hHover,
                              const QImage& hDisabled)
{
    // The old set goes first, so a null normal picture empties the button even when other pictures
    // are passed with it.
    FreeBitmaps();
    if (!hNormal.isNull()) {
        // The order must match BitmapSlot, since the loop index is used as the slot.
        const std::array<const QImage*, 4> images{&hNormal, &hPressed, &hHover, &hDisabled};
        for (std::size_t slot = 0; slot < images.size(); ++slot) {
            if (images[slot]->isNull())
                continue;
            m_csBitmaps[slot] = {*images[slot], images[slot]->width(), images[slot]->height()};
        }
    }
    Repaint(true);
    return true;
}

bool CBitButtonNL::SetBitmaps(const QString& hNormal, const QString& hPressed, const QString& hHover,
                              const QString& hDisabled)
{
    FreeBitmaps();
    if (hNormal.isEmpty()) {
        Repaint(true);
        return true;
    }
    // The files are read into a local array before one is stored, so a failure at the fourth
    // leaves nothing of the first three behind.
    const std::array<const QString*, 4> paths{&hNormal, &hPressed, &hHover, &hDisabled};
    std::array<QImage, 4> images;
    for (std::size_t slot = 0; slot < paths.size(); ++slot) {
        if (paths[slot]->isEmpty())
            continue;
        images[slot] = QImage(*paths[slot]);
        if (images[slot].isNull())
            return false;
    }
    return SetBitmaps(images[kNormal], images[kPressed], images[kHover], images[kDisabled]);
}

void CBitButtonNL::FreeBitmaps()
{
    m_csBitmaps.fill({});
}

CBitButtonNL& CBitButtonNL::SetShowText(bool bShow, bool bRepaint)
{
    m_bShowText = bShow;
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetFontBold(bool bBold, bool bRepaint)
{
    m_lf.setWeight(bBold ? QFont::Bold : QFont::Normal);
    ReconstructFont();
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetFontName(const QString& strName, bool bRepaint)
{
    m_lf.setFamily(strName);
    ReconstructFont();
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetFontUnderline(bool bSet, bool bRepaint)
{
    m_lf.setUnderline(bSet);
    ReconstructFont();
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetFontItalic(bool bSet, bool bRepaint)
{
    m_lf.setItalic(bSet);
    ReconstructFont();
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetFontSize(int nPoints, bool bRepaint)
{
    // Qt refuses a size of zero or less with a warning, and the former size then stays.
    m_lf.setPointSize(nPoints);
    m_lf.setStretch(QFont::AnyStretch);
    ReconstructFont();
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetLogFont(const QFont& lf, bool bRepaint)
{
    // Replaces the whole font, so bold, italic, underline, face or size set earlier are lost; set
    // single attributes after this call.
    m_lf = lf;
    ReconstructFont();
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetTextShadow(bool bShow, int dx, int dy, bool bRepaint)
{
    // The shadow is drawn only in the branch of DrawTheText for text that is neither pressed nor
    // embossed.
    m_bShadow = bShow;
    m_nShadowDX = dx;
    m_nShadowDY = dy;
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetShadowColor(const QColor& crShadow, bool bRepaint)
{
    m_crShadow = crShadow;
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetEmbossDisabled(bool bEmboss, bool bRepaint)
{
    m_bEmbossDisabled = bEmboss;
    Repaint(bRepaint);
    return *this;
}

CBitButtonNL& CBitButtonNL::SetTextColors(const QColor& crNormal, const QColor& crPressed, const QColor& crHover,
                                          bool bRepaint)
{
    m_crTextNormal = crNormal;
    m_crTextPressed = crPressed;
    m_crTextHover = crHover;
    Repaint(bRepaint);
    return *this;
}

void CBitButtonNL::ReconstructFont()
{
    m_font = m_lf;
}

void CBitButtonNL::Repaint(bool bRepaint)
{
    // update() only schedules a paint, so several chained setters normally end in one repaint.
    if (bRepaint)
        update();
}

void CBitButtonNL::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The pressed and disabled states are asked from Qt at paint time, so no handler has to keep
    // them in step.
    DrawItem(&painter, rect(), isDown(), !isEnabled());
}

void CBitButtonNL::DrawItem(QPainter* pDC, const QRect& rcItem, bool bPressed, bool bDisabled)
{
    // Stored before drawing because DrawTheText reads these members and ignores its own two state
    // parameters.
    m_bIsPressed = bPressed;
    m_bIsDisabled = bDisabled;
    QString title = text();
    // Starts as the whole button, and DrawTheBitmap here leaves it alone, so the text is centred
    // in the button and not in the picture.
    QRect caption = rcItem;
    if (!m_csBitmaps[kNormal].image.isNull())
        DrawTheBitmap(pDC, !title.isEmpty(), rcItem, &caption, m_bIsPressed, m_bIsDisabled);
    if (!title.isEmpty() && m_bShowText)
        DrawTheText(pDC, title, rcItem, &caption, m_bIsPressed, m_bIsDisabled);
}

void CBitButtonNL::DrawTheBitmap(QPainter* pDC, bool, const QRect& prcItem, QRect*, bool bIsPressed,
                                 bool bIsDisabled)
{
    // Disabled wins over pressed, and pressed over hover. A missing picture falls back to the
    // normal one: greyed when disabled, shifted when pressed, unchanged under the pointer.
    const HeldBitmap& normal = m_csBitmaps[kNormal];
    QPoint at = prcItem.topLeft();
    const HeldBitmap* chosen = &normal;
    if (bIsDisabled) {
        if (m_csBitmaps[kDisabled].image.isNull()) {
            // Greyed the way the style greys any disabled picture, in the system's
            // colours rather than whatever the parent's palette holds.
            QStyleOption option;
            option.initFrom(this);
            option.palette = QApplication::palette(this);
            QPixmap greyed = style()->generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(normal.image), &option);
            pDC->drawPixmap(at, greyed);
            return;
        }
        chosen = &m_csBitmaps[kDisabled];
    } else if (bIsPressed) {
        if (m_csBitmaps[kPressed].image.isNull())
            at += QPoint(kPressedShift, kPressedShift);
        else
            chosen = &m_csBitmaps[kPressed];
    } else if (m_bMouseOnButton && !m_csBitmaps[kHover].image.isNull()) {
        chosen = &m_csBitmaps[kHover];
    }
    // The picture keeps its size even when shifted: an 80 by 30 picture on a pressed 80 by 30
    // button starts at (1, 1), and its last column and row are clipped.
    pDC->drawImage(QRect(at, QSize(chosen->dwWidth, chosen->dwHeight)), chosen->image);
}

void CBitButtonNL::DrawTheText(QPainter* pDC, const QString& pszTitle, const QRect&, QRect* prcCaption, bool,
                               bool)
{
    QRect caption = *prcCaption;
    if (m_bIsPressed)
        caption.translate(kPressedShift, kPressedShift);
    const QRect frame = caption;

    pDC->save();
    pDC->setFont(m_font);
    // Measured inside the frame with the same flags as the drawing, so the wrapped size matches
    // the lines drawn later.
    QSize textSize = QFontMetrics(m_font, this).boundingRect(frame, kTextFlags, pszTitle).size();
    caption = QRect(frame.topLeft(), textSize);
    // Centres the text by hand, one pixel above the middle. In a 100 by 30 frame, 40 by 14 text
    // moves by 30 and 8 - 1 = 7; when pressed, the frame's own shift makes that 31 and 8.
    caption.translate((frame.width() - caption.width()) / 2, (frame.height() - caption.height()) / 2 - 1);

    // The embossed look is a light copy one pixel down and right with the dark text over it. With
    // embossing off, a disabled button takes its colours from the branches below.
    if (m_bIsDisabled && m_bEmbossDisabled) {
        const QPalette system = QApplication::palette(this);
        pDC->setPen(system.color(QPalette::Active, QPalette::Light));
        pDC->drawText(caption.translated(1, 1), kTextFlags, pszTitle);
        pDC->setPen(system.color(QPalette::Active, QPalette::Dark));
    } else if (m_bIsPressed) {
        pDC->setPen(m_crTextPressed);
    } else {
        if (m_bShadow) {
            pDC->setPen(m_crShadow);
            pDC->drawText(caption.translated(m_nShadowDX, m_nShadowDY), kTextFlags, pszTitle);
        }
        pDC->setPen(m_bMouseOnButton ? m_crTextHover : m_crTextNormal);
    }
    // Shared by the three branches: each leaves its pen set for this top copy, so it must come
    // after the light copy or shadow.
    pDC->drawText(caption, kTextFlags, pszTitle);
    pDC->restore();
    *prcCaption = caption;
}

void CBitButtonNL::mouseMoveEvent(QMouseEvent* event)
{
    // The base class goes first, so Qt's own pressed state already follows the pointer when the
    // hover state is worked out.
    QPushButton::mouseMoveEvent(event);
    OnMouseMove(event->buttons(), event->position().toPoint());
}

void CBitButtonNL::OnMouseMove(Qt::MouseButtons nFlags, const QPoint& point)
{
    // A drag that comes in from outside does not light the button.
    if ((nFlags & Qt::LeftButton) && !m_bMouseOnButton)
        return;
    // The button has no children: over its rectangle the pointer is over the
    // button itself. Moves outside it reach us only while we hold the mouse.
    if (rect().contains(point)) {
        // Only a change of state goes through, so moves within the button cause no repaint. After
        // a press is dragged out and back in, the early return above keeps the button unlit until
        // the first move without the left button.
        if (!m_bMouseOnButton)
            SetMouseOnButton(true);
    } else if (m_bMouseOnButton) {
        SetMouseOnButton(false);
    }
}

void CBitButtonNL::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    OnMouseLeave();
}

void CBitButtonNL::OnMouseLeave()
{
    if (m_bMouseOnButton)
        SetMouseOnButton(false);
}

void CBitButtonNL::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    // The pointer may still be over the button here; its next move without the left button lights
    // it again.
    if (m_bMouseOnButton)
        SetMouseOnButton(false);
}

void CBitButtonNL::OnClicked()
{
    // clicked is also emitted for the keyboard and for click(), so those bring the focus here too.
    setFocus(Qt::MouseFocusReason);
}

void CBitButtonNL::SetMouseOnButton(bool bOn)
{
    m_bMouseOnButton = bOn;
    update();
}

} // namespace trelvik
