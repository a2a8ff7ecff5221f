// How a list sorts on a heading's click, whatever draws it.
#include "frontend/list_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace trelvik {
namespace {

TEST(ListSortTest, ClicksToggleTheDirectionOfTheSameColumnOnly)
{
    struct Case {
        ListSort before;
        int column;
        std::optional<ListSort> after;
    };
    const Case cases[] = {
        {{}, 3, ListSort{3, true}},             // the first click sorts ascending
        {{3, true}, 3, ListSort{3, false}},      // again: descending
        {{3, false}, 3, ListSort{3, true}},      // and back
        {{3, false}, 4, ListSort{4, true}},      // another column starts ascending
        {{3, false}, 0, std::nullopt},           // the row numbers sort nothing
        {{3, true}, -1, std::nullopt},           // outside the headings
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortAfterClick(c.before, c.column), c.after) << c.before.column << " then " << c.column;
}

TEST(ListSortTest, AddressesSortByValueNotByText)
{
    std::vector<std::string> addresses{"10.0.0.10", "9.255.255.255", "10.0.0.9", "not an address", "10.0.1.0"};
    std::stable_sort(addresses.begin(), addresses.end(), [](const std::string& a, const std::string& b) {
        return AddressSortKey(a) < AddressSortKey(b);
    });
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"not an address", "9.255.255.255", "10.0.0.9", "10.0.0.10", "10.0.1.0"}));
}

} // namespace
} // namespace trelvik
