// The device list's menu as each window shows it: the items in order, and when each acts.
#include "frontend/list_menu.h"

#include "platform/language.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelvik {
namespace {

TEST(ListMenuTest, ItemsAndWhenEachActs)
{
    ASSERT_TRUE(UseLanguage(Language::kChinese));
    using C = ListMenuCommand;
    struct Case {
        ListMenuState state;
        std::vector<C> commands;
        bool batchEnabled;
    };
    const Case cases[] = {
        {{true, false}, {C::kExportList, C::kBatchAddress, C::kSearchTargets}, true},
        {{false, false}, {C::kExportList, C::kBatchAddress, C::kSearchTargets}, false},
        {{true, true}, {C::kExportList, C::kBatchAddress, C::kSearchTargets}, false},
    };
    for (const Case& c : cases) {
        std::vector<ListMenuItem> items = DeviceListMenu(c.state);
        std::vector<C> commands;
        for (const ListMenuItem& item : items) {
            commands.push_back(item.command);
            EXPECT_FALSE(item.text.empty());
            if (item.command == C::kBatchAddress)
                EXPECT_EQ(item.enabled, c.batchEnabled) << c.state.rowsSelected << c.state.commandRunning;
            else
                EXPECT_TRUE(item.enabled) << "only the batch waits for rows and commands";
        }
        EXPECT_EQ(commands, c.commands);
    }
}

} // namespace
} // namespace trelvik
