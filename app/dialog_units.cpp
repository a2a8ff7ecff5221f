#include "app/dialog_units.h"

#include <QFontInfo>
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

DialogBaseUnits FitDialogFont(QFont& font)
{
    const QString family = QFontInfo(font).family();
    if (family == QStringLiteral("MS Sans Serif") || family == QStringLiteral("Microsoft Sans Serif"))
        return BaseUnitsOf(font);
    // Half a point at a time, down to 5 points, until the substitute's letters are
    // on average no wider than the template's (not merely rounded to it): the
    // texts were fitted to the template's font.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    for (qreal size = font.pointSizeF(); size > 5.0; size -= 0.5) {
        font.setPointSizeF(size);
        QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(letters) <= letters.size() * kTemplateBaseUnits.cx &&
            metrics.height() <= kTemplateBaseUnits.cy)
            break;
    }
    return kTemplateBaseUnits;
}

QRect ToPixels(const ControlTemplate& control, DialogBaseUnits base)
{
    PixelRect r = MapDialogRect(control.x, control.y, control.cx, control.cy, base);
    return {r.x, r.y, r.width, r.height};
}

} // namespace trelvik
