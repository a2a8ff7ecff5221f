#pragma once

#include "cli/cli_context.h"
#include "cli/mqtt_client.h"

#include <optional>
#include <string>

namespace trelvik::cli {

// The broker options `search --watch` and `sites` share, as given.
struct MqttArgs {
    std::string url; // empty: the setting MqttUrl
    std::string caFile;
    std::string user;
    std::string passwordFile;
    long retryMostSeconds = ReconnectBackoff::kDefaultMost.count();
};

// --mqtt is added by the caller (its help differs); these are the rest.
void AddMqttLinkOptions(CLI::App& command, MqttArgs& args);

// The client's options from the arguments and the settings. Nothing, with the
// reason on standard error, when there is no broker, the address is wrong, the
// password file cannot be read or this build has no MQTT client.
std::optional<MqttClientOptions> ReadMqttOptions(const MqttArgs& args, const Settings& settings,
                                                 const std::string& clientName);

} // namespace trelvik::cli
