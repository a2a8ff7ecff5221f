// Any profile text: the INI lookup, the letter decoding and the column widths.
#include "platform/app_profile.h"
#include "platform/column_layout.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = trelvik::FindProfileString(text, "ListCtrls", "1000"))
        if (auto bytes = trelvik::DecodeProfileBinary(*value))
            trelvik::ParseColumnLayout(*bytes, 9);
    if (auto bytes = trelvik::DecodeProfileBinary(text))
        trelvik::ParseColumnLayout(*bytes, 9);
    return 0;
}
