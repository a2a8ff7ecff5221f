#pragma once

#include "res/skin_ids.h"

#include <QIcon>
#include <QImage>
#include <QString>

namespace trelvik {

// The resource path of a picture id (":/res/bitmap141.bmp"); empty for an
// unknown id.
QString ResourcePath(int id);

// The picture at its own size; a null image when the id is unknown.
QImage LoadBitmapResource(int id);

QIcon LoadIconResource(int id);

} // namespace trelvik
