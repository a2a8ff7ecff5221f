#pragma once
// The device list's context menu and what needs no dialog of its own: 导出列表…
// through the system's save dialog.
#include "discovery/device_record.h"
#include "frontend/list_menu.h"

#include <windows.h>

#include <vector>

namespace trelvik::win {

// The menu's commands.
inline constexpr UINT kMenuExportList = 0x7B01;
inline constexpr UINT kMenuBatchAddress = 0x7B02;
inline constexpr UINT kMenuSearchTargets = 0x7B03;

// Opens the menu at `screen` (-1, -1: from the keyboard, at the list's first
// selected row or its corner) and returns the command chosen, 0 for none. The menu
// acts on the selected rows; opening it selects nothing.
UINT ShowListMenu(HWND window, HWND list, POINT screen, const ListMenuState& state);

// Asks for a file by the system's save dialog and writes `rows` there, as CSV or
// JSON by the file's extension or else the type chosen; a failure is shown.
void ExportList(HWND window, const std::vector<DeviceRecord>& rows);

} // namespace trelvik::win
