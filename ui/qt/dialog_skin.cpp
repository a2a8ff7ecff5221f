#include "ui/qt/dialog_skin.h"

#include <QFontMetricsF>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace trelvik {

namespace {

constexpr int kTitleCellHeight = 14;

} // namespace

QFont TitleFont()
{
    QFont font;
    font.setFamilies(QStringList() << QStringLiteral("SimSun") << QStringLiteral("宋体") << QStringLiteral("NSimSun")
                                   << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
                                   << QStringLiteral("Droid Sans Fallback"));
    font.setWeight(QFont::Normal);
    // A positive height asks for the cell, not the em: scale the em so that
    // ascent plus descent come to 14 pixels in whichever face was found.
    constexpr int kProbe = 100;
    font.setPixelSize(kProbe);
    QFontMetricsF probe(font);
    double cell = probe.ascent() + probe.descent();
    int pixels = cell > 0 ? static_cast<int>(std::lround(kTitleCellHeight * kProbe / cell)) : kTitleCellHeight;
    font.setPixelSize(pixels > 0 ? pixels : 1);
    return font;
}

void ApplyStaticColors(QWidget* control)
{
    QPalette palette = control->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, Qt::black);
        palette.setColor(group, QPalette::ButtonText, Qt::black);
    }
    control->setPalette(palette);
    control->setAutoFillBackground(false);
}

} // namespace trelvik
