#include "res/skin_resources.h"

namespace trelvik {

QString ResourcePath(int id)
{
    switch (id) {
    case IDR_MAINFRAME:
        return QStringLiteral(":/res/icon128.png");
    case IDB_BK:
    case IDB_CLOSE_DOWN:
    case IDB_CLOSE_OVER:
    case IDB_CLOSE:
        return QStringLiteral(":/res/bitmap%1.bmp").arg(id);
    default:
        return {};
    }
}

QImage LoadBitmapResource(int id)
{
    QString path = ResourcePath(id);
    return path.isEmpty() ? QImage() : QImage(path);
}

QIcon LoadIconResource(int id)
{
    QString path = ResourcePath(id);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace trelvik
