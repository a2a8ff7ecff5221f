#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvik {

// A device to re-address: its MAC text as the list shows it and its current address.
struct PlanDevice {
    std::string mac;
    uint32_t current = 0;
};

// A row of the device list as the planner sees it.
struct ListedAddress {
    std::string mac;
    uint32_t address = 0;
};

struct AddressPlanRequest {
    std::vector<PlanDevice> devices; // in the order the addresses are handed out
    uint32_t start = 0;
    uint32_t mask = 0xFFFFFF00;
    uint32_t gateway = 0; // 0: each device gets its new address with last octet 1, as set-ip does
    uint32_t dns = 0;     // 0: the same default
    std::vector<ListedAddress> listed; // every device the search listed, picked or not
    // Addresses that answered the address check; never handed out.
    std::function<bool(uint32_t)> taken;
};

enum class PlanStep {
    kMove,      // send the device `to`
    kUnchanged, // the device already holds `to`
    kNoAddress, // the range ran out before this device
};

struct PlannedAddress {
    std::string mac;
    uint32_t from = 0;
    uint32_t to = 0; // 0 for kNoAddress
    PlanStep step = PlanStep::kNoAddress;
};

// One address per device, counting up from `start` within the subnet of `mask`,
// each the lowest address still free. Never the network or broadcast address, an
// address whose last octet is 0 or 255 (set-ip refuses those), the gateway or the
// DNS address (or, when left empty, the .1 address they default to), an address
// any other listed row reports (one with the device's own MAC too), one handed to
// an earlier device, or a taken one. A device whose current address is the lowest
// free one keeps it; only that address is exempt from `taken`, since the device
// itself answers there. A mask or a start of a kind the new-address rule refuses
// for the device leaves it without an address. Pure: no I/O.
std::vector<PlannedAddress> PlanAddresses(const AddressPlanRequest& request);

} // namespace trelvik
