#pragma once

#include "frontend/dialog_template.h"

#include <QFont>
#include <QRect>

namespace trelvik {

// The dialog's font: 8 points, "MS Sans Serif" where it exists, else the
// system's sans serif; CJK texts fall back to a CJK font.
QFont DialogFont();

// Base units of a font the way dialogs compute them: the average width of the 52
// Latin letters, rounded, and the line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// The base units the dialog lays out with: the font's own where it is the
// template's font, else kTemplateBaseUnits, so that the window and every control
// keep the template's size whatever stands in for the font. A substitute wider
// than the template's font is made smaller until its texts fit those units.
DialogBaseUnits FitDialogFont(QFont& font);

QRect ToPixels(const ControlTemplate& control, DialogBaseUnits base);
QRect ToPixels(const DluRect& place, DialogBaseUnits base);

} // namespace trelvik
