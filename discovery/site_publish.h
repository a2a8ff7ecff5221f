#pragma once

#include "discovery/device_record.h"
#include "discovery/site_watch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace trelvik {

// A watch's site as seen from a broker: what goes where, and what waits while the
// link is down. Nothing here talks to a broker; the link only carries messages.

// Where a broker is: mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883, TLS).
struct BrokerAddress {
    std::string host;
    int port = 0;
    bool tls = false;
};
inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;

// Nothing, with the reason in `error`, for another scheme, no host, a path or a
// port outside 1..65535. A user in the address (user@host) is refused: the
// password must never travel on a command line, and the user has its own option.
std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error);

// A text as one level of a topic: letters, digits, '.', '_', ':' and '-' stay,
// every other byte (the level separator '/', the wildcards '+' and '#', blanks,
// '%' itself) is written %XX, so that two different texts never share a level.
std::string TopicLevel(std::string_view text);

// The device's level under devices/: its MAC, else its ONVIF endpoint, topic-safe.
std::string DeviceTopicId(const DeviceRecord& row);

struct SiteTopics {
    explicit SiteTopics(std::string_view site);
    std::string events;      // trelvik/<site>/events
    std::string agent;       // trelvik/<site>/agent
    std::string devicesRoot; // trelvik/<site>/devices/
    std::string Device(std::string_view id) const { return devicesRoot + std::string(id); }
};

// The payloads. A device's state is its row as one JSON object (the keys of
// `search --format json`); an event is the watch's JSON line without its line end.
std::string DeviceStatePayload(const DeviceRecord& row);
std::string EventPayload(SiteEvent event, const DeviceRecord& row);
// {"event":"dropped","count":N}: N events were lost while the broker could not be reached.
std::string DroppedPayload(uint64_t count);

struct AgentInterface {
    std::string name;
    std::string address; // dotted
};
// {"state":"online"|"offline","version":...,"started":"2026-01-02T03:04:05Z","interfaces":[{"name","address"}]}
std::string AgentPayload(bool online, const std::string& version, std::chrono::system_clock::time_point started,
                         const std::vector<AgentInterface>& interfaces);

struct OutgoingMessage {
    std::string topic;
    std::string payload; // empty with retain: the retained state is cleared
    bool retain = false;
};

// What waits for the broker, in the order it is to be sent. Events queue up to a
// bound; past it the oldest go and a `dropped` event (sent before the events that
// are left) says how many. A device's retained state is not queued once per
// change: the outbox keeps each device's latest state and one place in the line
// for it, so a long outage costs one message per device however often it changed.
// Not thread-safe: the link holds its lock around every call.
class SiteOutbox {
public:
    static constexpr std::size_t kDefaultMaxEvents = 10000;

    explicit SiteOutbox(std::string_view site, std::size_t maxEvents = kDefaultMaxEvents);

    // Queues what one search changed: each event, and the device's state (found
    // and changed: the row; gone: cleared).
    void Add(const std::vector<SiteChange>& changes);
    // The link is up again: every known device's state goes out before the rest of
    // the line, so that the broker's view is whole even if it lost its store.
    void Reconnected();

    // The next message to send, without taking it; nothing when the line is empty.
    std::optional<OutgoingMessage> Next() const;
    // Takes the message Next() gave, once the link accepted it.
    void Sent();

    std::size_t QueuedEvents() const { return m_events; }
    std::size_t Waiting() const { return m_line.size() + (m_dropped > 0 ? 1 : 0); }
    std::size_t KnownDevices() const { return m_states.size(); }
    const SiteTopics& Topics() const { return m_topics; }

private:
    struct Entry {
        bool isEvent = false;
        std::string text; // an event's payload, or the device's id
    };
    void QueueState(const std::string& id, bool front = false);

    SiteTopics m_topics;
    std::size_t m_maxEvents;
    std::deque<Entry> m_line;
    std::size_t m_events = 0;
    uint64_t m_dropped = 0; // not yet told
    std::unordered_map<std::string, std::string> m_states; // id -> row payload, known devices only
    std::unordered_set<std::string> m_stateQueued;         // ids with a place in the line
};

// The wait before the next try to reach the broker: `first`, doubled after each
// failure up to `most`; back to `first` once connected.
struct ReconnectBackoff {
    static constexpr std::chrono::seconds kDefaultFirst{1};
    static constexpr std::chrono::seconds kDefaultMost{30};
    std::chrono::seconds first = kDefaultFirst;
    std::chrono::seconds most = kDefaultMost;
};

} // namespace trelvik

namespace trelvik {

// The other end: every site's retained states as a subscriber sees them
// (`trelvik-cli sites`). Topics outside the layout are passed over.
struct SiteDeviceChange {
    enum Kind { kNone, kDeviceSet, kDeviceCleared, kAgent } kind = kNone;
    std::string site; // as published: topic-safe
    std::string id;   // the device's level, for a device's change
    bool known = false; // kDeviceSet: the device was listed before (changed, not new)
};

class SitesView {
public:
    struct Site {
        std::string agent; // the agent's retained JSON; empty: none seen
        std::map<std::string, std::string> devices; // id -> row JSON, in id order
    };

    // One retained or live message; what it changed.
    SiteDeviceChange Apply(std::string_view topic, const std::string& payload);

    const std::map<std::string, Site>& Sites() const { return m_sites; }
    // What `fresh` (every retained state read again, after a reconnect) changes in
    // this view, as Apply would have told it, with each change's payload; then
    // this view becomes `fresh`. A device cleared while the link was down is gone here.
    std::vector<std::pair<SiteDeviceChange, std::string>> Replace(SitesView fresh);
    // "online", "offline" or "unknown" (no agent state seen, or not readable).
    static std::string AgentState(const Site& site);

private:
    std::map<std::string, Site> m_sites;
};

// A topic level back to the text it was made from (the %XX written by TopicLevel).
std::string TopicLevelText(std::string_view level);

} // namespace trelvik
