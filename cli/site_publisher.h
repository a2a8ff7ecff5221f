#pragma once

#include "cli/mqtt_client.h"
#include "discovery/site_publish.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace trelvik::cli {

// A watch's site kept on a broker: the agent's state (online, and offline as the
// last will and on leaving), each event and each device's retained state, sent
// in order through the outbox, a few at a time, as the broker acknowledges them.
class SitePublisher {
public:
    // Messages handed to the client before the broker acknowledged the first: the
    // client's own window, so that the client never queues a message of its own.
    static constexpr std::size_t kDefaultWindow = kDefaultMqttInFlight;
    // How long Stop waits for what is still waiting to go out.
    static constexpr std::chrono::milliseconds kDefaultDrainWait{5000};

    struct Agent {
        std::string online;  // payloads of trelvik/<site>/agent
        std::string offline;
    };

    static std::unique_ptr<SitePublisher> Start(MqttClientOptions options, const std::string& site, Agent agent,
                                                std::size_t maxEvents, std::string& error);
    ~SitePublisher();

    void Publish(const std::vector<SiteChange>& changes);
    // Says offline, waits up to `wait` for the rest to be acknowledged while the
    // broker is reachable, and leaves.
    void Stop(std::chrono::milliseconds wait = kDefaultDrainWait);

private:
    SitePublisher(const std::string& site, Agent agent, std::size_t maxEvents);
    void OnConnected();
    void OnLost(const std::string& reason);
    void OnAcknowledged(int messageId);
    void Pump(); // m_mutex held
    bool Drained() const { return m_inFlight.empty() && m_outbox.Waiting() == 0; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    SiteOutbox m_outbox;
    Agent m_agent;
    std::string m_brokerName;
    std::unique_ptr<MqttClient> m_client;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_stopping = false;
    // What the client holds for the broker; after a reconnect it sends these again
    // first, and nothing newer goes out before they are acknowledged.
    std::unordered_set<int> m_inFlight;
    bool m_resending = false;
    std::string m_lastLoss;
};

} // namespace trelvik::cli
