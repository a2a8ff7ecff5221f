#include "cli/cli_context.h"
#include "cli/mqtt_options.h"
#include "cli/stop_signals.h"
#include "discovery/device_export.h"
#include "discovery/site_publish.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>

namespace trelvik::cli {

namespace {

struct SitesArgs {
    MqttArgs mqtt;
    std::string format = "table";
    bool watch = false;
    double waitSeconds = 10;
};

constexpr const char* kAgentTopics = "trelvik/+/agent";
constexpr const char* kDeviceTopics = "trelvik/+/devices/+";

// What the client's thread hands the command: messages in arrival order, and
// when the retained ones are all in.
class Inbox {
public:
    struct Message {
        std::string topic;
        std::string payload;
    };

    void Add(Message message)
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
        m_changed.notify_all();
    }
    void Lost(const std::string& why)
    {
        std::lock_guard lock(m_mutex);
        m_lastLoss = why;
    }
    void Stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    // Waits until a message is there, the deadline passed or Stop; false for the last two.
    bool Take(Message& message, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        auto ready = [this] { return !m_messages.empty() || m_stopped; };
        // time_point::max() overflows inside a timed wait.
        if (deadline == std::chrono::steady_clock::time_point::max())
            m_changed.wait(lock, ready);
        else
            m_changed.wait_until(lock, deadline, ready);
        if (m_messages.empty())
            return false;
        message = std::move(m_messages.front());
        m_messages.pop_front();
        return true;
    }
    std::string LastLoss()
    {
        std::lock_guard lock(m_mutex);
        return m_lastLoss;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    std::string m_lastLoss;
    bool m_stopped = false;
};

std::string JsonText(const std::string& payload, const char* key)
{
    nlohmann::json row = nlohmann::json::parse(payload, nullptr, false);
    if (!row.is_object() || !row.contains(key))
        return "";
    const nlohmann::json& value = row[key];
    return value.is_string() ? value.get<std::string>() : value.is_number() ? value.dump() : "";
}

// Every site, online or not, and its devices from their retained states.
void PrintSitesTable(std::ostream& out, const SitesView& view)
{
    for (const auto& [site, state] : view.Sites()) {
        if (state.agent.empty() && state.devices.empty())
            continue;
        out << TerminalSafeText(TopicLevelText(site)) << ": " << SitesView::AgentState(state) << ", "
            << state.devices.size() << " device(s)\n";
        for (const auto& [id, row] : state.devices)
            out << "  " << TerminalSafeText(TopicLevelText(id)) << "  " << TerminalSafeText(JsonText(row, "ip"))
                << "  " << TerminalSafeText(JsonText(row, "type")) << "  " << TerminalSafeText(JsonText(row, "model"))
                << "\n";
    }
}

nlohmann::ordered_json RowJson(const std::string& payload)
{
    nlohmann::ordered_json row = nlohmann::ordered_json::parse(payload, nullptr, false);
    return row.is_discarded() ? nlohmann::ordered_json(payload) : row;
}

void PrintSitesJson(std::ostream& out, const SitesView& view)
{
    nlohmann::ordered_json sites = nlohmann::ordered_json::array();
    for (const auto& [site, state] : view.Sites()) {
        if (state.agent.empty() && state.devices.empty())
            continue;
        nlohmann::ordered_json item;
        item["site"] = TopicLevelText(site);
        item["agent"] = SitesView::AgentState(state);
        item["devices"] = nlohmann::ordered_json::array();
        for (const auto& [id, row] : state.devices) {
            nlohmann::ordered_json device;
            device["id"] = TopicLevelText(id);
            device["state"] = RowJson(row);
            item["devices"].push_back(std::move(device));
        }
        sites.push_back(std::move(item));
    }
    out << sites.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// One change as it arrives: a table line or a JSON line.
void PrintChange(std::ostream& out, const SitesView& view, const SiteDeviceChange& change,
                 const std::string& payload, bool json)
{
    std::string site = TopicLevelText(change.site);
    std::string id = TopicLevelText(change.id);
    if (json) {
        nlohmann::ordered_json item;
        item["site"] = site;
        if (change.kind == SiteDeviceChange::kAgent) {
            item["agent"] = SitesView::AgentState(view.Sites().at(change.site));
        } else {
            item["id"] = id;
            item["change"] = change.kind == SiteDeviceChange::kDeviceCleared ? "gone"
                             : change.known                                   ? "changed"
                                                                              : "found";
            item["state"] = change.kind == SiteDeviceChange::kDeviceCleared ? nlohmann::ordered_json()
                                                                            : RowJson(payload);
        }
        out << item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else if (change.kind == SiteDeviceChange::kAgent) {
        out << TerminalSafeText(site) << ": " << SitesView::AgentState(view.Sites().at(change.site)) << '\n';
    } else {
        char mark = change.kind == SiteDeviceChange::kDeviceCleared ? '-' : change.known ? '~' : '+';
        out << mark << ' ' << TerminalSafeText(site) << "  " << TerminalSafeText(id);
        if (change.kind == SiteDeviceChange::kDeviceSet)
            out << "  " << TerminalSafeText(JsonText(payload, "ip")) << "  "
                << TerminalSafeText(JsonText(payload, "model"));
        out << '\n';
    }
    out.flush();
}

int RunSites(const SitesArgs& args, const CliContext& context)
{
    std::optional<MqttClientOptions> options = ReadMqttOptions(args.mqtt, context.settings, "trelvik-sites");
    if (!options)
        return kExitUsage;
    // Before the client: its thread inherits the blocked signals.
    StopSignals stop;
    Inbox inbox;
    StopSignals::Hook wake = stop.OnStop([&inbox] { inbox.Stop(); });
    // The retained states come right after the subscription; a message of our own,
    // sent once it is in place, arrives after the last of them.
    const std::string syncTopic = "trelvik-sites/" + options->clientId;
    MqttClient* client = nullptr;
    std::mutex clientMutex;
    int subscription = -1;
    MqttHandlers handlers;
    handlers.connected = [&] {
        // A connection's first message: what follows up to the sync is every retained state anew.
        inbox.Add({"", ""});
        std::lock_guard lock(clientMutex);
        // QoS 0: a broker queues at most so many QoS 1 messages for a client (mosquitto: 1000)
        // and drops the rest, while a site's retained states may be many more.
        subscription = client->Subscribe({kAgentTopics, kDeviceTopics, syncTopic}, 0);
    };
    handlers.subscribed = [&](int id) {
        std::lock_guard lock(clientMutex);
        if (id == subscription)
            client->Publish(syncTopic, "", false);
    };
    handlers.lost = [&inbox](const std::string& why) { inbox.Lost(why); };
    handlers.message = [&inbox](const std::string& topic, const std::string& payload, bool) {
        inbox.Add({topic, payload});
    };
    std::string error;
    std::unique_ptr<MqttClient> owned;
    {
        std::lock_guard lock(clientMutex);
        owned = MqttClient::Start(*options, std::move(handlers), error);
        client = owned.get();
    }
    if (!owned) {
        std::cerr << "trelvik-cli: " << error << "\n";
        return kExitFailure;
    }
    if (!error.empty())
        inbox.Lost(error);

    SitesView view;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(
                                                           args.waitSeconds * 1000));
    Inbox::Message message;
    bool whole = false;
    while (!whole && inbox.Take(message, deadline)) {
        if (message.topic == syncTopic)
            whole = true;
        else if (message.topic.empty())
            view = SitesView(); // connected again before the first read was whole
        else
            view.Apply(message.topic, message.payload);
    }
    if (!whole) {
        owned->Disconnect();
        if (stop.Requested())
            return kExitOk;
        std::string why = inbox.LastLoss();
        std::cerr << "trelvik-cli: the broker's retained states did not all arrive within " << args.waitSeconds
                  << " s" << (why.empty() ? std::string() : ": " + why) << "\n";
        return kExitFailure;
    }
    bool json = args.format == "json";
    json ? PrintSitesJson(std::cout, view) : PrintSitesTable(std::cout, view);
    std::cout.flush();
    if (!args.watch) {
        owned->Disconnect();
        return kExitOk;
    }
    // After a reconnect every retained state comes again: read into a view of its
    // own until the sync, then told as the differences, removals while the link
    // was down included.
    auto never = std::chrono::steady_clock::time_point::max();
    std::optional<SitesView> rereading;
    while (inbox.Take(message, never)) {
        if (message.topic.empty()) {
            rereading.emplace();
            continue;
        }
        if (message.topic == syncTopic) {
            if (rereading)
                for (const auto& [change, payload] : view.Replace(std::move(*rereading)))
                    PrintChange(std::cout, view, change, payload, json);
            rereading.reset();
            continue;
        }
        if (rereading) {
            rereading->Apply(message.topic, message.payload);
            continue;
        }
        SiteDeviceChange change = view.Apply(message.topic, message.payload);
        if (change.kind != SiteDeviceChange::kNone)
            PrintChange(std::cout, view, change, message.payload, json);
    }
    owned->Disconnect();
    return kExitOk;
}

} // namespace

void AddSitesCommand(CLI::App& app, CliContext& context, int& exitCode)
{
    auto args = std::make_shared<SitesArgs>();
    CLI::App* cmd = app.add_subcommand(
        "sites", "List every site's devices from the broker that the sites' watches publish to (search --watch --mqtt)");
    cmd->add_option("--mqtt", args->mqtt.url,
                    "The MQTT broker, mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (default: the setting MqttUrl)")
        ->type_name("URL");
    AddMqttLinkOptions(*cmd, args->mqtt);
    cmd->add_option("--format", args->format, "Output format")
        ->check(CLI::IsMember({"table", "json"}))
        ->capture_default_str();
    cmd->add_flag("--watch", args->watch, "After the list, print each change as it arrives until interrupted");
    cmd->add_option("--wait", args->waitSeconds, "Seconds to wait for the broker and its retained states")
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    cmd->callback([args, &context, &exitCode] { exitCode = RunSites(*args, context); });
}

} // namespace trelvik::cli
