#pragma once

#include "app/dialog_template.h"

#include <QFont>
#include <QRect>

namespace trelvik {

// The dialog's font: 8 points, "MS Sans Serif" where it exists, else the
// system's sans serif; CJK texts fall back to a CJK font.
QFont DialogFont();

// Base units of a font the way dialogs compute them: the average width of the 52
// Latin letters, rounded, and the line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect ToPixels(const ControlTemplate& control, DialogBaseUnits base);

} // namespace trelvik
