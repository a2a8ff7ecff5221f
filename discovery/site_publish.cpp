#include "discovery/site_publish.h"

#include "discovery/device_export.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>

namespace trelvik {

std::optional<BrokerAddress> ParseBrokerUrl(std::string_view url, std::string& error)
{
    BrokerAddress address;
    std::string_view rest;
    if (url.starts_with("mqtt://")) {
        rest = url.substr(7);
        address.port = kMqttPort;
    } else if (url.starts_with("mqtts://")) {
        rest = url.substr(8);
        address.port = kMqttTlsPort;
        address.tls = true;
    } else {
        error = "the broker's address starts with mqtt:// or mqtts://";
        return std::nullopt;
    }
    if (rest.ends_with('/'))
        rest.remove_suffix(1);
    if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
        error = "the broker's address has no path: mqtt://HOST[:PORT]";
        return std::nullopt;
    }
    if (rest.find('@') != std::string_view::npos) {
        error = "the broker's address holds no user or password: use --mqtt-user and --mqtt-password-file";
        return std::nullopt;
    }
    std::string_view host = rest;
    if (std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        std::string_view portText = rest.substr(colon + 1);
        int port = 0;
        auto [end, parseError] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || parseError != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            error = "the broker's port is a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = port;
    }
    if (host.empty()) {
        error = "the broker's address names no host";
        return std::nullopt;
    }
    address.host = std::string(host);
    return address;
}

std::string TopicLevel(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string level;
    level.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                    c == '.' || c == '_' || c == ':' || c == '-';
        if (keep) {
            level += c;
        } else {
            level += '%';
            level += kHex[byte >> 4];
            level += kHex[byte & 0x0F];
        }
    }
    // An empty level is legal but reads as a missing one in every tool's list.
    return level.empty() ? "%" : level;
}

std::string DeviceTopicId(const DeviceRecord& row)
{
    return TopicLevel(row.Identity());
}

SiteTopics::SiteTopics(std::string_view site)
{
    std::string root = "trelvik/" + TopicLevel(site) + "/";
    events = root + "events";
    agent = root + "agent";
    devicesRoot = root + "devices/";
}

std::string DeviceStatePayload(const DeviceRecord& row)
{
    return DeviceJsonText(row);
}

std::string EventPayload(SiteEvent event, const DeviceRecord& row)
{
    return DeviceEventJsonText(SiteEventName(event), row);
}

std::string DroppedPayload(uint64_t count)
{
    nlohmann::ordered_json item;
    item["event"] = "dropped";
    item["count"] = count;
    return item.dump();
}

std::string AgentPayload(bool online, const std::string& version, std::chrono::system_clock::time_point started,
                         const std::vector<AgentInterface>& interfaces)
{
    using namespace std::chrono;
    auto day = floor<days>(started);
    year_month_day date{day};
    hh_mm_ss time{floor<seconds>(started - day)};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    nlohmann::ordered_json item;
    item["state"] = online ? "online" : "offline";
    item["version"] = version;
    item["started"] = stamp;
    item["interfaces"] = nlohmann::ordered_json::array();
    for (const AgentInterface& i : interfaces)
        item["interfaces"].push_back({{"name", i.name}, {"address", i.address}});
    return item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

SiteOutbox::SiteOutbox(std::string_view site, std::size_t maxEvents)
    : m_topics(site), m_maxEvents(maxEvents == 0 ? 1 : maxEvents)
{
}

void SiteOutbox::QueueState(const std::string& id, bool front)
{
    if (!m_stateQueued.insert(id).second)
        return;
    front ? m_line.push_front({false, id}) : m_line.push_back({false, id});
}

void SiteOutbox::Add(const std::vector<SiteChange>& changes)
{
    for (const SiteChange& change : changes) {
        if (m_events == m_maxEvents) {
            // The oldest event goes; states keep their place, they are not counted.
            for (auto it = m_line.begin(); it != m_line.end(); ++it) {
                if (it->isEvent) {
                    m_line.erase(it);
                    break;
                }
            }
            --m_events;
            ++m_dropped;
        }
        m_line.push_back({true, EventPayload(change.event, change.row)});
        ++m_events;
        std::string id = DeviceTopicId(change.row);
        if (change.event == SiteEvent::kGone)
            m_states.erase(id);
        else
            m_states[id] = DeviceStatePayload(change.row);
        QueueState(id);
    }
}

void SiteOutbox::Reconnected()
{
    for (const auto& [id, payload] : m_states)
        QueueState(id, true);
}

std::optional<OutgoingMessage> SiteOutbox::Next() const
{
    if (m_dropped > 0)
        return OutgoingMessage{m_topics.events, DroppedPayload(m_dropped), false};
    if (m_line.empty())
        return std::nullopt;
    const Entry& entry = m_line.front();
    if (entry.isEvent)
        return OutgoingMessage{m_topics.events, entry.text, false};
    auto state = m_states.find(entry.text);
    return OutgoingMessage{m_topics.Device(entry.text), state == m_states.end() ? std::string() : state->second,
                           true};
}

void SiteOutbox::Sent()
{
    if (m_dropped > 0) {
        m_dropped = 0;
        return;
    }
    if (m_line.empty())
        return;
    if (m_line.front().isEvent)
        --m_events;
    else
        m_stateQueued.erase(m_line.front().text);
    m_line.pop_front();
}

} // namespace trelvik

namespace trelvik {

SiteDeviceChange SitesView::Apply(std::string_view topic, const std::string& payload)
{
    SiteDeviceChange change;
    if (!topic.starts_with("trelvik/"))
        return change;
    std::string_view rest = topic.substr(8);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return change;
    change.site = std::string(rest.substr(0, slash));
    std::string_view tail = rest.substr(slash + 1);
    // The same state again (the broker sends every retained state after a
    // reconnect) changes nothing.
    if (tail == "agent") {
        Site& site = m_sites[change.site];
        if (site.agent == payload)
            return change;
        site.agent = payload;
        change.kind = SiteDeviceChange::kAgent;
        return change;
    }
    if (!tail.starts_with("devices/") || tail.size() == 8 || tail.substr(8).find('/') != std::string_view::npos)
        return change;
    change.id = std::string(tail.substr(8));
    Site& site = m_sites[change.site];
    if (payload.empty()) {
        if (site.devices.erase(change.id) == 0) {
            change.kind = SiteDeviceChange::kNone;
            return change;
        }
        change.kind = SiteDeviceChange::kDeviceCleared;
        return change;
    }
    auto known = site.devices.find(change.id);
    if (known != site.devices.end() && known->second == payload)
        return change;
    auto [it, isNew] = site.devices.insert_or_assign(change.id, payload);
    change.known = !isNew;
    change.kind = SiteDeviceChange::kDeviceSet;
    return change;
}

std::vector<std::pair<SiteDeviceChange, std::string>> SitesView::Replace(SitesView fresh)
{
    std::vector<std::pair<SiteDeviceChange, std::string>> changes;
    auto device = [&](SiteDeviceChange::Kind kind, const std::string& site, const std::string& id, bool known,
                      const std::string& payload) {
        SiteDeviceChange change;
        change.kind = kind;
        change.site = site;
        change.id = id;
        change.known = known;
        changes.emplace_back(std::move(change), payload);
    };
    for (const auto& [name, site] : m_sites) {
        auto now = fresh.m_sites.find(name);
        for (const auto& [id, payload] : site.devices)
            if (now == fresh.m_sites.end() || !now->second.devices.contains(id))
                device(SiteDeviceChange::kDeviceCleared, name, id, false, "");
    }
    for (const auto& [name, site] : fresh.m_sites) {
        auto before = m_sites.find(name);
        const Site* old = before == m_sites.end() ? nullptr : &before->second;
        if (!site.agent.empty() && (!old || old->agent != site.agent))
            device(SiteDeviceChange::kAgent, name, "", false, site.agent);
        for (const auto& [id, payload] : site.devices) {
            auto was = old ? old->devices.find(id) : decltype(old->devices.end()){};
            bool known = old && was != old->devices.end();
            if (!known || was->second != payload)
                device(SiteDeviceChange::kDeviceSet, name, id, known, payload);
        }
    }
    m_sites = std::move(fresh.m_sites);
    return changes;
}

std::string SitesView::AgentState(const Site& site)
{
    nlohmann::json agent = nlohmann::json::parse(site.agent, nullptr, false);
    if (agent.is_object() && agent.contains("state") && agent["state"].is_string()) {
        std::string state = agent["state"];
        if (state == "online" || state == "offline")
            return state;
    }
    return "unknown";
}

std::string TopicLevelText(std::string_view level)
{
    std::string text;
    for (std::size_t i = 0; i < level.size(); ++i) {
        unsigned value = 0;
        if (level[i] == '%' && i + 2 < level.size() &&
            std::from_chars(level.data() + i + 1, level.data() + i + 3, value, 16).ptr == level.data() + i + 3) {
            text += static_cast<char>(value);
            i += 2;
        } else {
            text += level[i];
        }
    }
    return text;
}

} // namespace trelvik
