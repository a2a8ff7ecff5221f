/*
 * Picks the dialog's font and turns dialog units into pixels. FitDialogFont settles both the
 * font's final size and the base units, so it runs before any ToPixels call that lays out with
 * those units.
 */
#include "ui/qt/dialog_units.h"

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
    return BaseUnitsFromLetters(metrics.horizontalAdvance(QString::fromLatin1(kBaseUnitLetters)), metrics.height());
}

DialogBaseUnits FitDialogFont(QFont& font)
{
    // QFontInfo names the face that was really found; font.family() would only repeat what was
    // asked for.
    const QString family = QFontInfo(font).family();
    if (family == QStringLiteral("MS Sans Serif") || family == QStringLiteral("Microsoft Sans Serif"))
        return BaseUnitsOf(font);
    const QString letters = QString::fromLatin1(kBaseUnitLetters);
    // The first pass tries the size as given, so a substitute that already fits is left alone.
    // When no size fits, the font keeps the last one tried and the template's units are returned
    // all the same.
    for (qreal size = font.pointSizeF(); size > kSmallestSubstitutePoints; size -= kSubstitutePointStep) {
        font.setPointSizeF(size);
        QFontMetrics metrics(font);
        if (FitsTemplateUnits(metrics.horizontalAdvance(letters), metrics.height()))
            break;
    }
    return kTemplateBaseUnits;
}

QRect ToPixels(const ControlTemplate& control, DialogBaseUnits base)
{
    return ToPixels(DluRect{control.x, control.y, control.cx, control.cy}, base);
}

QRect ToPixels(const DluRect& place, DialogBaseUnits base)
{
    PixelRect r = MapDialogRect(place, base);
    return {r.x, r.y, r.width, r.height};
}

} // namespace trelvik
