#pragma once

#include "discovery/device_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// The rows that stand in the way of re-addressing one device picked from the
// list. A set-network request names its device only by current address and MAC
// check value, and any host on the LAN can answer a search with rows of its own
// making: when either leaves more than one row, the pick is refused, never guessed.
struct TargetClash {
    std::vector<std::size_t> sameTarget; // every row with the target's current address and check value
    std::vector<std::size_t> sameMac;    // every row with the picked MAC; none when no MAC was picked

    bool Ambiguous() const { return sameTarget.size() > 1 || sameMac.size() > 1; }
};

// A MAC as the list spells it, whatever the case or separator; the text itself
// when it is no MAC.
std::string MacKey(std::string_view mac);

// The MAC check value of a row: its 标记 column's low 8 bits, as a row click reads it.
uint8_t MacCheckValueOf(const DeviceRecord& row);

// The clash of the target at `address` with check value `macCrc`, picked as the
// row showing `mac` (empty: the address was typed, no row was picked).
TargetClash FindTargetClash(const std::vector<DeviceRecord>& rows, uint32_t address, uint8_t macCrc,
                            std::string_view mac);

// The clash of row `picked` of `rows`.
TargetClash FindTargetClash(const std::vector<DeviceRecord>& rows, std::size_t picked);

// The rows by their 序号, "3, 7".
std::string ClashRowNumbers(const std::vector<std::size_t>& clashRows, const std::vector<DeviceRecord>& rows);

// What the dialog says when it refuses an ambiguous pick: which rows, and why.
// Empty when the pick is not ambiguous.
std::string TargetClashMessage(const TargetClash& clash, const std::vector<DeviceRecord>& rows);

} // namespace trelvik
