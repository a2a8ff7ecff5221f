#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

struct LocalInterface {
    std::string name;
    uint32_t address = 0; // number form
    uint32_t mask = 0xFFFFFFFFu;
    int index = 0; // the system's interface number, as the arrival of a datagram names it
    bool loopback = false;
};

// Every interface that is up and has an IPv4 address, in the order the system
// gives. The name is the interface's (eth0) on Linux, the adapter's friendly
// name (Ethernet 2) on Windows.
std::vector<LocalInterface> ListLocalInterfaces();

// Splits a comma list ("127.0.0.1, eth0") into trimmed, non-empty entries.
std::vector<std::string> ParseInterfaceList(std::string_view text);

// Keeps the interfaces named in `allowed` by dotted address or by name; an empty
// `allowed` keeps them all.
std::vector<LocalInterface> RestrictInterfaces(const std::vector<LocalInterface>& all,
                                               const std::vector<std::string>& allowed);

} // namespace trelvik
