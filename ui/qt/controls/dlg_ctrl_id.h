#pragma once

#include <QString>

class QWidget;

namespace trelvik {

// Controls carry the numeric id of their dialog template as the dynamic property
// "ctrlId"; the object name is "IDC_<id>" unless a name is given.
inline constexpr const char* kCtrlIdProperty = "ctrlId";

void SetDlgCtrlID(QWidget* control, int id, const QString& objectName = {});

// The control's id; `fallback` when it carries none.
int GetDlgCtrlID(const QWidget* control, int fallback = 0);

// The first descendant of `dialog` with the id, or nullptr.
QWidget* GetDlgItem(const QWidget* dialog, int id);

} // namespace trelvik
