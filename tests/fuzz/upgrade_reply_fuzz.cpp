// Any final reply of an upgrade.
#include "upgrade/upgrade_stream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trelvik::ParseUpgradeFinalReply(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
