#pragma once

#include "frontend/dialog_template.h"

#include <QFont>
#include <QPoint>

class QWidget;

namespace trelvik {

// True when a left press at `clientPos` moves the window, as a title bar would.
constexpr bool IsCaptionDragPoint(const QPoint& clientPos)
{
    return IsCaptionDragY(clientPos.y());
}

// The title label's font: SimSun with a 14-pixel cell (ascent plus descent);
// where SimSun is missing, the system's CJK face at the same cell height.
QFont TitleFont();

// The look of a label or check box over the background: black text and no
// background of its own, so the picture shows through.
void ApplyStaticColors(QWidget* control);

} // namespace trelvik
