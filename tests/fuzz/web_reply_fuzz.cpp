// Any device reply text through the three web commands' reply handling.
#include "web/device_commands.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    trelvik::FirmwareVersionFromReply(reply);
    trelvik::P2pFieldsFromReply(reply);
    trelvik::IsP2pSetAccepted(reply);
    return 0;
}
