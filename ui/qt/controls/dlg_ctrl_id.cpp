/*
 * Stores a numeric id on a widget and finds widgets by it. SetDlgCtrlID writes the property that
 * the other two functions read.
 */
#include "ui/qt/controls/dlg_ctrl_id.h"

#include <QVariant>
#include <QWidget>

namespace trelvik {

void SetDlgCtrlID(QWidget* control, int id, const QString& objectName)
{
    control->setProperty(kCtrlIdProperty, id);
    control->setObjectName(objectName.isEmpty() ? QStringLiteral("IDC_%1").arg(id) : objectName);
}

int GetDlgCtrlID(const QWidget* control, int fallback)
{
    QVariant id = control->property(kCtrlIdProperty);
    return id.isValid() ? id.toInt() : fallback;
}

QWidget* GetDlgItem(const QWidget* dialog, int id)
{
    const QList<QWidget*> children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QVariant value = child->property(kCtrlIdProperty);
        // Without the validity check, a widget that carries no id would convert to 0 and match a
        // search for id 0.
        if (value.isValid() && value.toInt() == id)
            return child;
    }
    return nullptr;
}

} // namespace trelvik
