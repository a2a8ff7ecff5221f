#include "platform/ipv4.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    uint32_t lenient = trelvik::ParseDottedIp(text);
    if (auto strict = trelvik::ParseIpv4Strict(text)) {
        // A well-formed quad reads the same both ways and prints back as itself.
        if (*strict != lenient || trelvik::FormatDottedIp(*strict) != text)
            std::abort();
    }
    return 0;
}
