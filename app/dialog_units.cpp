#include "app/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

namespace trelvik {

QFont DialogFont()
{
    QFont font;
    font.setFamilies(QStringList() << QStringLiteral("MS Sans Serif") << QStringLiteral("Microsoft Sans Serif")
                                   << QStringLiteral("DejaVu Sans") << QStringLiteral("WenQuanYi Micro Hei")
                                   << QStringLiteral("Sans Serif"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

QRect ToPixels(const ControlTemplate& control, DialogBaseUnits base)
{
    PixelRect r = MapDialogRect(control.x, control.y, control.cx, control.cy, base);
    return {r.x, r.y, r.width, r.height};
}

} // namespace trelvik
