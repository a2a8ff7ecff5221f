#pragma once
// This process's memory figures as /proc/self/status gives them, for the load
// runs and the benchmarks.
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace trelvik::test {

// The figure after `field` (say "VmRSS:") in KiB; -1 when /proc does not say.
inline long ProcStatusKiB(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field))
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

inline long ResidentKiB() { return ProcStatusKiB("VmRSS:"); }
inline long PeakResidentKiB() { return ProcStatusKiB("VmHWM:"); }

} // namespace trelvik::test
