#pragma once

#include "discovery/site_publish.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelvik::cli {

// Messages the client sends before the broker acknowledged the first.
inline constexpr unsigned kDefaultMqttInFlight = 256;

// The one seam to an MQTT broker: libmosquitto on Linux (its own thread keeps the
// link and reconnects with the back-off); on Windows not available. The client
// keeps what it handed out until the broker acknowledged it and sends it again
// after a reconnect; what waits before that is the caller's (SiteOutbox).
struct MqttClientOptions {
    BrokerAddress broker;
    std::string user;     // empty: none
    std::string password; // only with a user
    std::string caFile;   // TLS: empty takes the system's certificate authorities
    std::string clientId;
    std::string willTopic; // empty: no last will
    std::string willPayload;
    ReconnectBackoff backoff;
    int keepAliveSeconds = 30;
    // QoS 1 messages out before the broker acknowledged the first.
    unsigned maxInFlight = kDefaultMqttInFlight;
};

// Called on the client's own thread.
struct MqttHandlers {
    std::function<void()> connected;
    // A try failed or the link broke: why, in the library's words.
    std::function<void(const std::string& why)> lost;
    std::function<void(int messageId)> acknowledged;
    std::function<void(const std::string& topic, const std::string& payload, bool retained)> message;
    std::function<void(int messageId)> subscribed;
};

class MqttClient {
public:
    // Whether this build can reach a broker at all.
    static bool Available();
    // Starts connecting (and keeps at it); nothing, with the reason in `error`,
    // when the options cannot be used (a CA file that is not there, no library).
    // A client whose first try already failed is returned with the reason in
    // `error`: it goes on trying. No handler is called before Start returns.
    static std::unique_ptr<MqttClient> Start(const MqttClientOptions& options, MqttHandlers handlers,
                                             std::string& error);

    virtual ~MqttClient() = default;
    // QoS 1. The message id, or -1 when the client would not take it.
    virtual int Publish(const std::string& topic, const std::string& payload, bool retain) = 0;
    // All at once, at `qos`; the message id of the subscription, or -1.
    virtual int Subscribe(const std::vector<std::string>& topics, int qos) = 0;
    // Leaves cleanly (no last will) and stops the client's thread.
    virtual void Disconnect() = 0;
};

} // namespace trelvik::cli

namespace trelvik::cli {

// This machine's host name: a watch's site unless told otherwise. Empty when the
// system will not say.
std::string LocalHostName();

} // namespace trelvik::cli
