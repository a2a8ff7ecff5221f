#include "cli/mqtt_client.h"

namespace trelvik::cli {

// No MQTT client library ships with the Windows build.
bool MqttClient::Available()
{
    return false;
}

std::unique_ptr<MqttClient> MqttClient::Start(const MqttClientOptions&, MqttHandlers, std::string& error)
{
    error = "publishing to an MQTT broker is not available on Windows (Linux only)";
    return nullptr;
}

} // namespace trelvik::cli

namespace trelvik::cli {

std::string LocalHostName()
{
    return {};
}

} // namespace trelvik::cli
