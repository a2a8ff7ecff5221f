/*
 * Builds the whole dump in memory, then writes it through a QSaveFile, which replaces the old file
 * only on commit.
 */
#include "ui/qt/row_dump.h"

#include "ui/qt/controls/sort_list_ctrl.h"

#include <QSaveFile>

namespace trelvik {

bool WriteRowDump(const QString& path, const CSortListCtrl& list)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString text;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < list.GetNumCols(); ++column)
            fields << list.GetItemText(row, column);
        const ListItemData* data = list.GetItemData(row);
        // A row without data still gets its last field, as 0x00000000.
        fields << QString::asprintf("0x%08X", data ? data->dwData : 0u);
        text += fields.join(u'\t') + u'\n';
    }
    file.write(text.toUtf8());
    // Also fails when the write above did, leaving the old file untouched.
    return file.commit();
}

} // namespace trelvik
