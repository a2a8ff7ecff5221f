#include "frontend/list_menu.h"

#include "platform/language.h"

namespace trelvik {

std::vector<ListMenuItem> DeviceListMenu(const ListMenuState& state)
{
    std::vector<ListMenuItem> items;
    // Exporting reads the list only: it never waits for a command.
    items.push_back({ListMenuCommand::kExportList, Tr("导出列表…"), true});
    items.push_back({ListMenuCommand::kBatchAddress, Tr("批量修改IP…"), state.rowsSelected && !state.commandRunning});
    items.push_back({ListMenuCommand::kSearchTargets, Tr("搜索其他网段…"), true});
    return items;
}

} // namespace trelvik
