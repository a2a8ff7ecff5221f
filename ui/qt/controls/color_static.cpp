#include "ui/qt/controls/color_static.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace trelvik {

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent)
{
    Init();
}

CColorStatic::CColorStatic(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    Init();
}

void CColorStatic::Init()
{
    m_crText = QApplication::palette(this).color(QPalette::Active, QPalette::ButtonText);
    // Not opaque: whenever the label repaints (a new text, a new font), the
    // window paints the parent's area under it first, so nothing of an older,
    // longer text stays.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CColorStatic::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(isEnabled() ? m_crText : palette().color(QPalette::Disabled, QPalette::WindowText));
    int flags = QStyle::visualAlignment(layoutDirection(), alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.drawText(area, flags, text());
}

} // namespace trelvik
