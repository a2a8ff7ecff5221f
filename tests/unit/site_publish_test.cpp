#include "discovery/site_publish.h"
#include "discovery/device_export.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace trelvik {
namespace {

DeviceRecord Row(char id, int host)
{
    DeviceRecord row;
    row.texts = {"1", "IPCAMERA ", "IPC-2130", "192.168.1." + std::to_string(host), "80", "554",
                 std::string("00:1A:2B:3C:4D:0") + id, "4", "201"};
    row.replyFrom = 0xC0A80100u | static_cast<uint32_t>(host);
    return row;
}

// Everything the outbox would send now, in order, as "E found 00:..", "S <id> <ip or empty>", "D n".
std::vector<std::string> Drain(SiteOutbox& outbox)
{
    std::vector<std::string> sent;
    while (std::optional<OutgoingMessage> m = outbox.Next()) {
        if (!m->retain) {
            auto json = nlohmann::json::parse(m->payload);
            if (json["event"] == "dropped")
                sent.push_back("D " + std::to_string(json["count"].get<int>()));
            else
                sent.push_back("E " + json["event"].get<std::string>() + " " + json["mac"].get<std::string>());
            EXPECT_EQ(m->topic, "trelvik/s1/events");
        } else {
            std::string id = m->topic.substr(std::string("trelvik/s1/devices/").size());
            std::string state = m->payload.empty() ? "cleared" : nlohmann::json::parse(m->payload)["ip"];
            sent.push_back("S " + id + " " + state);
        }
        outbox.Sent();
    }
    return sent;
}

TEST(BrokerUrl, ReadsSchemeHostAndPort)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
    } cases[] = {
        {"mqtt://broker.example", true, "broker.example", 1883, false},
        {"mqtts://broker.example", true, "broker.example", 8883, true},
        {"mqtt://10.0.0.1:1884/", true, "10.0.0.1", 1884, false},
        {"mqtts://b:65535", true, "b", 65535, true},
        {"http://b", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://:1883", false, "", 0, false},
        {"mqtt://b:0", false, "", 0, false},
        {"mqtt://b:65536", false, "", 0, false},
        {"mqtt://b:12x", false, "", 0, false},
        {"mqtt://b:", false, "", 0, false},
        {"mqtt://user:secret@b", false, "", 0, false},
        {"mqtt://b/topic", false, "", 0, false},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<BrokerAddress> address = ParseBrokerUrl(c.url, error);
        ASSERT_EQ(address.has_value(), c.ok) << c.url << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->tls, c.tls) << c.url;
    }
}

TEST(TopicLevel, KeepsSafeCharactersAndEncodesTheRest)
{
    struct Case {
        const char* text;
        const char* level;
    } cases[] = {
        {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E"},
        {"urn:uuid:1b-2c", "urn:uuid:1b-2c"},
        {"http://cam/onvif", "http:%2F%2Fcam%2Fonvif"},
        {"a+b#c", "a%2Bb%23c"},
        {"50%", "50%25"},       // so that "50%" and "50%25" stay two levels
        {"site one", "site%20one"},
        {"\xE4\xB8\x80", "%E4%B8%80"},
        {"", "%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TopicLevel(c.text), c.level) << c.text;
}

TEST(SiteTopics, PlaceTheSiteUnderTrelvik)
{
    SiteTopics topics("hall/2");
    EXPECT_EQ(topics.events, "trelvik/hall%2F2/events");
    EXPECT_EQ(topics.agent, "trelvik/hall%2F2/agent");
    EXPECT_EQ(topics.Device("X"), "trelvik/hall%2F2/devices/X");
}

TEST(DeviceTopicId, IsTheMacElseTheEndpoint)
{
    DeviceRecord camera = Row('A', 64);
    EXPECT_EQ(DeviceTopicId(camera), "00:1A:2B:3C:4D:0A");
    camera.texts[kColMac].clear();
    camera.protocol = DeviceProtocol::kOnvif;
    camera.onvif.endpoint = "urn:uuid:7/x";
    EXPECT_EQ(DeviceTopicId(camera), "urn:uuid:7%2Fx");
}

TEST(AgentPayload, SaysStateVersionStartAndInterfaces)
{
    auto started = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} + std::chrono::hours(3) +
                   std::chrono::minutes(4) + std::chrono::seconds(5);
    auto json = nlohmann::json::parse(AgentPayload(true, "0.1.0", started, {{"eth0", "10.0.0.2"}}));
    EXPECT_EQ(json["state"], "online");
    EXPECT_EQ(json["version"], "0.1.0");
    EXPECT_EQ(json["started"], "2026-01-02T03:04:05Z");
    ASSERT_EQ(json["interfaces"].size(), 1u);
    EXPECT_EQ(json["interfaces"][0]["name"], "eth0");
    EXPECT_EQ(json["interfaces"][0]["address"], "10.0.0.2");
    EXPECT_EQ(nlohmann::json::parse(AgentPayload(false, "0.1.0", started, {}))["state"], "offline");
}

TEST(SiteOutbox, EventPayloadIsTheWatchLine)
{
    SiteOutbox outbox("s1");
    outbox.Add({{SiteEvent::kFound, Row('A', 64)}});
    std::optional<OutgoingMessage> m = outbox.Next();
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->retain);
    EXPECT_EQ(m->payload, DeviceEventJsonText("found", Row('A', 64)));
}

// Each row: what happens in order, then what the outbox sends when drained.
struct OutboxCase {
    const char* name;
    std::size_t bound;
    std::vector<std::vector<SiteChange>> searches;
    bool reconnect; // Reconnected() after the searches
    std::vector<std::string> sent;
};

TEST(SiteOutbox, QueuesInOrderCoalescesStatesAndDropsTheOldest)
{
    DeviceRecord a = Row('A', 64), a2 = Row('A', 65), b = Row('B', 66), c = Row('C', 67);
    const std::string A = "00:1A:2B:3C:4D:0A", B = "00:1A:2B:3C:4D:0B", C = "00:1A:2B:3C:4D:0C";
    const OutboxCase cases[] = {
        {"events in order, each device's state after its first event",
         10,
         {{{SiteEvent::kFound, a}, {SiteEvent::kFound, b}}},
         false,
         {"E found " + A, "S " + A + " 192.168.1.64", "E found " + B, "S " + B + " 192.168.1.66"}},
        {"a state changed twice while waiting goes once, as last seen",
         10,
         {{{SiteEvent::kFound, a}}, {{SiteEvent::kChanged, a2}}},
         false,
         {"E found " + A, "S " + A + " 192.168.1.65", "E changed " + A}},
        {"a device gone while waiting has its state cleared",
         10,
         {{{SiteEvent::kFound, a}}, {{SiteEvent::kGone, a}}},
         false,
         {"E found " + A, "S " + A + " cleared", "E gone " + A}},
        {"past the bound the oldest events go and one dropped event leads",
         2,
         {{{SiteEvent::kFound, a}}, {{SiteEvent::kFound, b}}, {{SiteEvent::kFound, c}}, {{SiteEvent::kGone, b}}},
         false,
         {"D 2", "S " + A + " 192.168.1.64", "S " + B + " cleared", "E found " + C, "S " + C + " 192.168.1.67",
          "E gone " + B}},
        {"a reconnect gives a state already waiting no second place",
         10,
         {{{SiteEvent::kFound, a}, {SiteEvent::kFound, b}, {SiteEvent::kGone, b}}},
         true,
         {"E found " + A, "S " + A + " 192.168.1.64", "E found " + B, "S " + B + " cleared", "E gone " + B}},
    };
    for (const OutboxCase& c : cases) {
        SiteOutbox outbox("s1", c.bound);
        for (const auto& search : c.searches)
            outbox.Add(search);
        if (c.reconnect)
            outbox.Reconnected();
        EXPECT_EQ(Drain(outbox), c.sent) << c.name;
        EXPECT_EQ(outbox.Waiting(), 0u) << c.name;
    }
}

TEST(SiteOutbox, AReconnectSendsTheStatesOfKnownDevicesBeforeWaitingEvents)
{
    SiteOutbox outbox("s1");
    outbox.Add({{SiteEvent::kFound, Row('A', 64)}, {SiteEvent::kFound, Row('B', 66)}});
    outbox.Add({{SiteEvent::kGone, Row('B', 66)}});
    Drain(outbox);
    outbox.Add({{SiteEvent::kFound, Row('C', 67)}});
    outbox.Reconnected();
    EXPECT_EQ(Drain(outbox), (std::vector<std::string>{"S 00:1A:2B:3C:4D:0A 192.168.1.64", "E found 00:1A:2B:3C:4D:0C",
                                                       "S 00:1A:2B:3C:4D:0C 192.168.1.67"}));
    EXPECT_EQ(outbox.KnownDevices(), 2u);
}

TEST(SiteOutbox, HoldsTheDefaultBoundAndCountsEveryDrop)
{
    EXPECT_EQ(SiteOutbox::kDefaultMaxEvents, 10000u);
    EXPECT_EQ(ReconnectBackoff::kDefaultFirst, std::chrono::seconds(1));
    EXPECT_EQ(ReconnectBackoff::kDefaultMost, std::chrono::seconds(30));
    SiteOutbox outbox("s1");
    DeviceRecord a = Row('A', 64);
    for (int i = 0; i < 10003; ++i)
        outbox.Add({{i % 2 == 0 ? SiteEvent::kFound : SiteEvent::kGone, a}});
    EXPECT_EQ(outbox.QueuedEvents(), 10000u);
    std::optional<OutgoingMessage> first = outbox.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->payload, DroppedPayload(3));
    outbox.Sent();
    // What is left starts with the fourth event: a gone (the events alternate from found).
    std::size_t events = 0;
    std::string firstEvent;
    while (std::optional<OutgoingMessage> m = outbox.Next()) {
        if (!m->retain && events++ == 0)
            firstEvent = nlohmann::json::parse(m->payload)["event"];
        outbox.Sent();
    }
    EXPECT_EQ(events, 10000u);
    EXPECT_EQ(firstEvent, "gone");
}

} // namespace
} // namespace trelvik

namespace trelvik {
namespace {

TEST(TopicLevelText, UndoesTopicLevel)
{
    for (const char* text : {"hall/2", "50%", "a+b#c", "\xE4\xB8\x80", "plain"})
        EXPECT_EQ(TopicLevelText(TopicLevel(text)), text) << text;
    // A stray % that no two hex digits follow stays as it is.
    EXPECT_EQ(TopicLevelText("%"), "%");
    EXPECT_EQ(TopicLevelText("a%zz"), "a%zz");
}

TEST(SitesView, BuildsEachSiteFromRetainedStates)
{
    struct Step {
        const char* topic;
        std::string payload;
        SiteDeviceChange::Kind kind;
        bool known;
    };
    const std::string row = R"({"ip":"10.0.0.5"})";
    const std::string online = R"({"state":"online"})";
    const Step steps[] = {
        {"trelvik/north/devices/A", row, SiteDeviceChange::kDeviceSet, false},
        {"trelvik/north/devices/A", row, SiteDeviceChange::kNone, false}, // the same state again
        {"trelvik/north/devices/A", R"({"ip":"10.0.0.6"})", SiteDeviceChange::kDeviceSet, true},
        {"trelvik/north/devices/B", row, SiteDeviceChange::kDeviceSet, false},
        {"trelvik/north/devices/B", "", SiteDeviceChange::kDeviceCleared, false},
        {"trelvik/north/devices/C", "", SiteDeviceChange::kNone, false}, // never listed: nothing to clear
        {"trelvik/south%2F2/agent", online, SiteDeviceChange::kAgent, false},
        {"trelvik/south%2F2/agent", online, SiteDeviceChange::kNone, false},
        {"trelvik/north/events", row, SiteDeviceChange::kNone, false},
        {"trelvik/north/devices/A/x", row, SiteDeviceChange::kNone, false},
        {"trelvik/north/devices/", row, SiteDeviceChange::kNone, false},
        {"other/north/devices/A", row, SiteDeviceChange::kNone, false},
    };
    SitesView view;
    for (const Step& step : steps) {
        SiteDeviceChange change = view.Apply(step.topic, step.payload);
        EXPECT_EQ(change.kind, step.kind) << step.topic << " " << step.payload;
        if (step.kind == SiteDeviceChange::kDeviceSet)
            EXPECT_EQ(change.known, step.known) << step.topic;
    }
    const auto& sites = view.Sites();
    ASSERT_TRUE(sites.contains("north"));
    ASSERT_TRUE(sites.contains("south%2F2"));
    EXPECT_EQ(sites.at("north").devices.size(), 1u);
    EXPECT_TRUE(sites.at("north").devices.contains("A"));
    EXPECT_EQ(SitesView::AgentState(sites.at("north")), "unknown");
    EXPECT_EQ(SitesView::AgentState(sites.at("south%2F2")), "online");
}

TEST(SitesView, AReadAgainTellsWhatChangedWhileTheLinkWasDown)
{
    SitesView view;
    view.Apply("trelvik/n/agent", R"({"state":"online"})");
    view.Apply("trelvik/n/devices/A", "a1");
    view.Apply("trelvik/n/devices/B", "b1");
    view.Apply("trelvik/n/devices/C", "c1");
    SitesView fresh;
    fresh.Apply("trelvik/n/agent", R"({"state":"online"})");
    fresh.Apply("trelvik/n/devices/A", "a1"); // unchanged: not told
    fresh.Apply("trelvik/n/devices/C", "c2");
    fresh.Apply("trelvik/n/devices/D", "d1");
    fresh.Apply("trelvik/s/agent", R"({"state":"offline"})");
    std::vector<std::string> told;
    for (const auto& [change, payload] : view.Replace(std::move(fresh))) {
        static const char* kKinds[] = {"none", "set", "cleared", "agent"};
        told.push_back(std::string(kKinds[change.kind]) + " " + change.site + " " + change.id +
                       (change.known ? " known " : " new ") + payload);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"cleared n B new ", "set n C known c2", "set n D new d1",
                                              R"(agent s  new {"state":"offline"})"}));
    EXPECT_EQ(view.Sites().at("n").devices.size(), 3u);
}

TEST(SitesView, ReadsTheAgentStateOrSaysUnknown)
{
    struct Case {
        const char* payload;
        const char* state;
    } cases[] = {
        {R"({"state":"online","version":"1"})", "online"},
        {R"({"state":"offline"})", "offline"},
        {R"({"state":"sleeping"})", "unknown"},
        {R"({"state":1})", "unknown"},
        {"not json", "unknown"},
        {"", "unknown"},
    };
    for (const Case& c : cases) {
        SitesView::Site site;
        site.agent = c.payload;
        EXPECT_EQ(SitesView::AgentState(site), c.state) << c.payload;
    }
}

} // namespace
} // namespace trelvik
