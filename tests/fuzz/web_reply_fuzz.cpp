// Any device reply text through the three web commands' reply handling, with
// what each promises about its result.
#include "web/device_commands.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view reply(reinterpret_cast<const char*>(data), size);

    // The version is the reply's tail after the first key: the key stands right before it.
    std::string version = trelvik::FirmwareVersionFromReply(reply);
    if (!version.empty()) {
        std::string_view key = trelvik::kFirmwareVersionKey;
        Require(reply.ends_with(version));
        std::string_view before = reply.substr(0, reply.size() - version.size());
        Require(before.ends_with(key));
        Require(before.find(key) == before.size() - key.size()); // and it is the first one
    }

    // Three fields, none holding the separator, each taken from the reply after the key.
    if (auto fields = trelvik::P2pFieldsFromReply(reply)) {
        std::size_t at = reply.find(trelvik::kP2pKey);
        Require(at != std::string_view::npos);
        std::string_view value = reply.substr(at + trelvik::kP2pKey.size());
        for (const std::string* field : {&fields->deviceId, &fields->password, &fields->server}) {
            Require(field->find(':') == std::string::npos);
            Require(value.find(*field) != std::string_view::npos);
        }
    }

    // Accepted exactly when the device's OK is in the reply.
    Require(trelvik::IsP2pSetAccepted(reply) == (reply.find(trelvik::kP2pSetOkKey) != std::string_view::npos));
    return 0;
}
