#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace trelvik {

// Resource ids of the window's pictures.
inline constexpr int IDR_MAINFRAME = 128;  // icon, 32 x 32
inline constexpr int IDB_BK = 141;         // background, 800 x 600
inline constexpr int IDB_CLOSE_DOWN = 142; // close button pressed, 20 x 20
inline constexpr int IDB_CLOSE_OVER = 143; // close button under the pointer
inline constexpr int IDB_CLOSE = 144;      // close button at rest

// The resource path of a picture id (":/res/bitmap141.bmp"); empty for an
// unknown id.
QString ResourcePath(int id);

// The picture at its own size; a null image when the id is unknown.
QImage LoadBitmapResource(int id);

QIcon LoadIconResource(int id);

} // namespace trelvik
