#include "cli/mqtt_options.h"

#include "cli/password_file.h"

#include <chrono>
#include <iostream>
#include <random>

namespace trelvik::cli {

void AddMqttLinkOptions(CLI::App& command, MqttArgs& args)
{
    command.add_option("--mqtt-ca", args.caFile,
                       "CA certificate file (PEM) that signed the broker's certificate, for mqtts:// "
                       "(default: the setting MqttCa, else the system's)")
        ->type_name("FILE");
    command.add_option("--mqtt-user", args.user, "User name at the broker (default: the setting MqttUser)")
        ->type_name("NAME");
    command.add_option("--mqtt-password-file", args.passwordFile,
                       "Read the broker password from the first line of FILE ('-': standard input); default: the "
                       "setting MqttPassword")
        ->type_name("FILE");
    command.add_option("--mqtt-retry-max", args.retryMostSeconds,
                       "Longest wait in seconds between tries to reach the broker (from 1 s, doubled each time)")
        ->check(CLI::Range(1L, 3600L))
        ->capture_default_str();
}

std::optional<MqttClientOptions> ReadMqttOptions(const MqttArgs& args, const Settings& settings,
                                                 const std::string& clientName)
{
    if (!MqttClient::Available()) {
        std::string error;
        MqttClient::Start({}, {}, error);
        std::cerr << "trelvik-cli: " << error << "\n";
        return std::nullopt;
    }
    std::string url = args.url.empty() ? settings.mqttUrl : args.url;
    if (url.empty()) {
        std::cerr << "trelvik-cli: no broker: give --mqtt URL or the setting MqttUrl\n";
        return std::nullopt;
    }
    std::string error;
    std::optional<BrokerAddress> broker = ParseBrokerUrl(url, error);
    if (!broker) {
        std::cerr << "trelvik-cli: --mqtt: " << error << ": '" << url << "'\n";
        return std::nullopt;
    }
    MqttClientOptions options;
    options.broker = *broker;
    options.caFile = args.caFile.empty() ? settings.mqttCa : args.caFile;
    if (!options.caFile.empty() && !broker->tls) {
        std::cerr << "trelvik-cli: --mqtt-ca is for a TLS broker (mqtts://)\n";
        return std::nullopt;
    }
    options.user = args.user.empty() ? settings.mqttUser : args.user;
    options.password = settings.mqttPassword;
    if (!args.passwordFile.empty() && !ReadPasswordLine(args.passwordFile, options.password, error)) {
        std::cerr << "trelvik-cli: --mqtt-password-file: " << error << "\n";
        return std::nullopt;
    }
    if (!options.password.empty() && options.user.empty()) {
        std::cerr << "trelvik-cli: a broker password needs a user (--mqtt-user or the setting MqttUser)\n";
        return std::nullopt;
    }
    options.backoff.most = std::chrono::seconds(args.retryMostSeconds);
    // Unique per run: a second client under the same name would push this one off.
    std::random_device random;
    options.clientId = clientName + "-" + std::to_string(random() % 1000000);
    return options;
}

} // namespace trelvik::cli
