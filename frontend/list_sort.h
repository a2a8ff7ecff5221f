#pragma once
// How a list sorts when its column headings are clicked, whatever draws it.
#include "platform/ipv4.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace trelvik {

// The column a list is sorted by (-1: none yet) and the direction.
struct ListSort {
    int column = -1;
    bool ascending = true;
    bool operator==(const ListSort&) const = default;
};

// The sort after a click on heading `column`: the same column again turns the
// direction, another one sorts ascending. Column 0 holds the row numbers and sorts
// nothing: no new sort. Rows that compare equal keep their order, and the rows are
// numbered anew from the top after each sort.
constexpr std::optional<ListSort> SortAfterClick(ListSort current, int column)
{
    if (column <= 0)
        return std::nullopt;
    return ListSort{column, column == current.column ? !current.ascending : true};
}

// An address column compares by the addresses' values, not as text (10.0.0.9 before
// 10.0.0.10); a text that is no address compares as 0. Every other column compares
// as text in the user's collation, case-sensitive, digits as characters.
inline uint32_t AddressSortKey(std::string_view text)
{
    return ParseDottedIp(text);
}

} // namespace trelvik
