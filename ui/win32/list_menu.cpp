/*
 * Shows the device list's context menu and writes the listed rows to a file the user names.
 * ShowListMenu only reports the command chosen, and the main dialog acts on it, calling ExportList
 * for the export. ExportList takes its rows by reference and runs to the end on the calling
 * thread, its dialogs included.
 */
#include "ui/win32/list_menu.h"
#include "ui/win32/file_choice.h"
#include "ui/win32/message_caption.h"

#include "discovery/device_export.h"
#include "frontend/device_list_view.h"
#include "platform/file_replace.h"
#include "platform/language.h"
#include "platform/winsock_win32.h"

#include <commctrl.h>

#include <filesystem>
#include <sstream>

namespace trelvik::win {

UINT ShowListMenu(HWND window, HWND list, POINT screen, const ListMenuState& state)
{
    if (screen.x == -1 && screen.y == -1) {
        RECT place{};
        int item = ListView_GetNextItem(list, -1, LVNI_SELECTED);
        // With no selection or no rectangle the zeroed one stands in, which puts the menu at
        // client point (8, 0). A label at left 4, bottom 40 gives (12, 40).
        if (item < 0 || !ListView_GetItemRect(list, item, &place, LVIR_LABEL))
            place = {};
        screen = {place.left + 8, place.bottom};
        ::ClientToScreen(list, &screen);
    }
    HMENU menu = ::CreatePopupMenu();
    if (!menu)
        return 0;
    for (const ListMenuItem& item : DeviceListMenu(state)) {
        // The id goes back to the caller through TPM_RETURNCMD, so it must not be 0, which means
        // that nothing was chosen.
        UINT id = 0;
        switch (item.command) {
        case ListMenuCommand::kExportList:
            id = kMenuExportList;
            break;
        case ListMenuCommand::kBatchAddress:
            id = kMenuBatchAddress;
            break;
        case ListMenuCommand::kSearchTargets:
            id = kMenuSearchTargets;
            break;
        }
        ::AppendMenuW(menu, MF_STRING | (item.enabled ? 0 : MF_GRAYED), id, WideFromUtf8(item.text).c_str());
    }
    // Returned, not posted: a WM_COMMAND of the menu's ids from anywhere does nothing.
    const UINT chosen = static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0,
        window, nullptr));
    ::DestroyMenu(menu);
    return chosen;
}

void ExportList(HWND window, const std::vector<DeviceRecord>& rows)
{
    const std::wstring csv = WideFromUtf8(Tr("CSV 文件 (*.csv)"));
    const std::wstring json = WideFromUtf8(Tr("JSON 文件 (*.json)"));
    // Pairs of description and patterns, each ended by a zero, the list by another.
    FileChoice choice{csv + L'\0' + L"*.csv" + L'\0' + json + L'\0' + L"*.json" + L'\0',
                      WideFromUtf8(Tr("导出列表"))};
    choice.defaultExtension = L"csv";
    std::optional<ChosenFile> picked = ChooseFileToSave(window, choice);
    if (!picked)
        return;
    // The index counts pairs from 1, so 2 is the JSON pair above; reordering the filter means
    // changing this test.
    ExportFormat chosen = picked->filterIndex == 2 ? ExportFormat::kJson : ExportFormat::kCsv;
    std::string failed =
        ExportDeviceList(std::filesystem::path(picked->path), Utf8FromWide(picked->path), chosen, rows);
    if (!failed.empty())
        ::MessageBoxW(window, WideFromUtf8(failed).c_str(), MessageCaption().c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace trelvik::win
