#pragma once
// The device list's context menu, decided once for every window: its items in
// order, their texts and when each acts. The menu acts on the selected rows;
// opening it selects nothing.
#include <string>
#include <vector>

namespace trelvik {

enum class ListMenuCommand {
    kExportList,    // 导出列表…: every listed row, to a CSV or JSON file
    kBatchAddress,  // 批量修改IP…: the selected rows
    kSearchTargets, // 搜索其他网段…: the search's targets beyond the local subnets
};

struct ListMenuItem {
    ListMenuCommand command;
    std::string text; // in the chosen language
    bool enabled = true;
};

struct ListMenuState {
    bool rowsSelected = false;
    bool commandRunning = false; // a device command, an upgrade, or whatever holds the search's sockets
};

std::vector<ListMenuItem> DeviceListMenu(const ListMenuState& state);

} // namespace trelvik
