// Third-party cameras beside the family's devices: WS-Discovery between namespaces of
// the test's own, against trelvik-device's ONVIF cameras and Debian's onvif-util.
#include "discovery/ws_discovery.h"
#include "platform/socket_handle.h"
#include "tests/support/child_process.h"
#include "tests/support/netns_lab.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_time.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace trelvik {
namespace {

using namespace std::chrono_literals;

// A PC and a device host on one segment, with a route for multicast on each, as a
// LAN's hosts have through their default route.
class OnvifLan : public ::testing::Test {
protected:
    // Where namespaces can't be made the test is skipped, not failed. The steps below are joined
    // with &&, so the first one that fails ends the chain and LastError() is read straight after
    // it.
    void SetUp() override
    {
        std::string why = test::NetnsLab::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << "no network namespaces here: " << why;
        m_lab = std::make_unique<test::NetnsLab>();
        test::NetnsLab& lab = *m_lab;
        bool ok = lab.AddSegment("seg") && lab.Connect("pc", "pcA", "seg", "10.10.7.2/24") &&
                  lab.Connect("dev", "eth0", "seg", "10.10.7.64/24") &&
                  lab.Ip("pc", {"route", "add", "224.0.0.0/4", "dev", "pcA"}) &&
                  lab.Ip("dev", {"route", "add", "224.0.0.0/4", "dev", "eth0"});
        ASSERT_TRUE(ok) << lab.LastError();
    }

    // An ASSERT here leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE; otherwise the test would go on without devices. Addresses count up
    // from the base, family devices first: `--count 2 --onvif 3` gives .64 and .65 to the family
    // and .66 to .68 to the cameras.
    void StartDevices(std::vector<std::string> args)
    {
        args.insert(args.begin(), TRELVIK_DEVICE_PATH);
        args.insert(args.end(), {"--no-http", "--listen-any", "--base-ip", "10.10.7.64"});
        m_fleet = std::make_unique<test::ChildProcess>(m_lab->Exec("dev", args));
        ASSERT_TRUE(m_fleet->WaitForLine("ready", test::Patience())) << "trelvik-device did not start";
    }

    // Runs one search on the PC and leaves judging the exit code to the caller. `extra` comes
    // after the fixed options. User settings are kept out because a Protocols line in them would
    // change which rows appear.
    test::CommandResult Search(std::vector<std::string> extra)
    {
        std::vector<std::string> argv{TRELVIK_CLI_PATH, "search", "--wait", "1.5", "--format", "json"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return test::RunCommand(m_lab->Exec("pc", argv), {.env = {"TRELVIK_INTERFACES="}, .withoutUserSettings = true});
    }

    // Members are destroyed in reverse order, so the device process goes before the namespaces it
    // runs in. Keep m_lab first.
    std::unique_ptr<test::NetnsLab> m_lab;
    std::unique_ptr<test::ChildProcess> m_fleet;
};

// protocol and ip of every row.
std::multiset<std::pair<std::string, std::string>> RowsOf(const std::string& json)
{
    // A multiset ignores the order of the rows but keeps duplicates, so a device listed twice
    // makes a comparison fail. Output that isn't JSON throws in parse(), which gtest reports as a
    // failure.
    std::multiset<std::pair<std::string, std::string>> rows;
    for (const auto& row : nlohmann::json::parse(json))
        rows.insert({row["protocol"].get<std::string>(), row["ip"].get<std::string>()});
    return rows;
}

TEST_F(OnvifLan, SearchListsBothKindsOnceAndProtocolChooses)
{
    ASSERT_NO_FATAL_FAILURE(StartDevices({"--count", "2", "--onvif", "3"}));
    using Rows = std::multiset<std::pair<std::string, std::string>>;
    const Rows family{{"family", "10.10.7.64"}, {"family", "10.10.7.65"}};
    const Rows onvif{{"onvif", "10.10.7.66"}, {"onvif", "10.10.7.67"}, {"onvif", "10.10.7.68"}};
    Rows both = family;
    both.insert(onvif.begin(), onvif.end());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Rows rows;
    };
    const Case cases[] = {
        {"default: both", {}, both},
        {"family only", {"--protocol", "family"}, family},
        {"onvif only", {"--protocol", "onvif"}, onvif},
        {"both named", {"--protocol", "onvif", "--protocol", "family"}, both},
    };
    for (const Case& c : cases) {
        test::CommandResult result = Search(c.args);
        ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
        // Three copies of two Probes, from the PC's two sockets (loopback too), add no row.
        EXPECT_EQ(RowsOf(result.out), c.rows) << c.name << ": " << result.out;
    }
    test::CommandResult one = Search({"--protocol", "onvif"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    nlohmann::json rows = nlohmann::json::parse(one.out);
    // With no rows the loop below would check nothing.
    ASSERT_FALSE(rows.empty());
    std::set<std::string> names;
    for (const auto& row : rows) {
        EXPECT_EQ(row["type"], "ONVIF");
        EXPECT_EQ(row["http_port"], 80) << "the XAddr is on the device's HTTP port";
        EXPECT_EQ(row["xaddrs"][0], "http://" + row["ip"].get<std::string>() + ":80/onvif/device_service");
        // Six pairs of hex digits and five separators: 6 * 2 + 5 = 17.
        EXPECT_EQ(row["mac"].get<std::string>().size(), 17u);
        names.insert(row["name"].get<std::string>());
    }
    EXPECT_EQ(names, (std::set<std::string>{"Cam 1", "Cam 2", "Cam 3"}));

    // The setting Protocols chooses when --protocol is not given; a name it does not know is refused.
    test::TempFolder config;
    config.Write("trelvik/trelvik.conf", "Protocols = onvif\n");
    // Search() runs without user settings, so these two runs build their own command and point
    // XDG_CONFIG_HOME at the temporary folder.
    std::vector<std::string> argv{TRELVIK_CLI_PATH, "search", "--wait", "1.5", "--format", "json"};
    test::CommandResult set = test::RunCommand(
        m_lab->Exec("pc", argv), {.env = {"TRELVIK_INTERFACES=", "XDG_CONFIG_HOME=" + config.String()}});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(RowsOf(set.out), onvif) << set.out;
    // One known name beside an unknown one: the whole setting is refused, and the search does not
    // fall back to the name it knows.
    config.Write("trelvik/trelvik.conf", "Protocols = family, rtsp\n");
    test::CommandResult bad = test::RunCommand(
        m_lab->Exec("pc", argv), {.env = {"TRELVIK_INTERFACES=", "XDG_CONFIG_HOME=" + config.String()}});
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    EXPECT_NE(bad.err.find("Protocols"), std::string::npos) << bad.err;
}

// What arrives on the WS-Discovery group on the device's segment: each Probe's
// MessageID, its type, and the time-to-live it came with.
struct CapturedProbe {
    // Stays empty when the datagram could not be read as a Probe; the test treats that as a
    // failure.
    std::string messageId;
    OnvifTypeSet types;
    int ttl = -1;
};

// Listens on 239.255.255.250:3702 inside namespace `ns`, joined on the interface of
// `interfaceAddress`, until `stop`, and hands each datagram to `take` with its sender
// and the time-to-live it came with; `ready` is set once it listens.
using TakeDatagram = std::function<void(const SocketHandle&, std::string_view, Ipv4Endpoint from, int ttl)>;
// setns() moves only the calling thread, and this function never moves it back. Run it on a thread
// of its own, as the tests do with std::async; on the test's thread, everything after it would
// happen in `ns`.
void ListenOnTheGroup(const std::string& ns, uint32_t interfaceAddress, std::promise<void>& ready,
                      std::atomic<bool>& stop, const TakeDatagram& take)
{
    int nsFd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    bool entered = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0;
    // The thread stays in the namespace without the descriptor.
    if (nsFd >= 0)
        ::close(nsFd);
    // A socket belongs to the namespace its thread was in when it was opened, so this has to
    // follow setns(). If entering failed, the invalid socket skips everything below except
    // `ready`.
    SocketHandle socket = entered ? OpenUdpSocket({0, kWsDiscoveryPort}, false, true) : SocketHandle();
    int on = 1;
    if (socket.IsValid()) {
        // IP_RECVTTL makes the kernel attach the time-to-live to each datagram as a control
        // message; without it `ttl` would stay -1.
        JoinMulticastGroup(socket, kWsDiscoveryGroup, interfaceAddress);
        ::setsockopt(socket.Get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    }
    // Set after the join, so that a Probe sent once the waiting test goes on is not missed. Set on
    // failure as well, or that test would wait forever; it then sees that nothing was heard.
    ready.set_value();
    while (socket.IsValid() && !stop) {
        pollfd fd{socket.Get(), POLLIN, 0};
        // The 50 ms limit is what lets the loop notice `stop` on a silent network. A timeout and
        // an interrupted poll both just go round again.
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
        char buffer[65536];
        iovec iov{buffer, sizeof buffer};
        alignas(cmsghdr) char control[128];
        sockaddr_in sender{};
        // Filled in afresh for each datagram, because recvmsg() overwrites the name and control
        // lengths with what it actually received.
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(socket.Get(), &message, 0);
        if (got <= 0)
            continue;
        int ttl = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL)
                ttl = *reinterpret_cast<const int*>(CMSG_DATA(c));
        // The view points into `buffer`, which lasts only for this round, so `take` must copy what
        // it wants to keep. Address and port are passed on in host byte order.
        take(socket, {buffer, static_cast<std::size_t>(got)}, {ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)},
             ttl);
    }
}

// What arrives on the WS-Discovery group on the device's segment (10.10.7.64).
std::vector<CapturedProbe> CaptureProbes(const std::string& ns, std::promise<void>& ready, std::atomic<bool>& stop)
{
    std::vector<CapturedProbe> probes;
    // Runs on the listening thread, the same one that returns `probes`, so the vector needs no
    // lock. A datagram that is no Probe is recorded too, with an empty messageId, so that the test
    // notices it.
    auto take = [&](const SocketHandle&, std::string_view datagram, Ipv4Endpoint, int ttl) {
        CapturedProbe probe;
        probe.ttl = ttl;
        if (std::optional<Probe> read = ParseProbe(datagram)) {
            probe.messageId = read->messageId;
            probe.types = read->types;
        }
        probes.push_back(std::move(probe));
    };
    // The address in host order, byte by byte: 0A.0A.07.40 is 10.10.7.64.
    ListenOnTheGroup(ns, 0x0A0A0740, ready, stop, take);
    return probes;
}

// No devices are started: the "dev" namespace only listens, and the search ends with exit code 0
// although nobody answers. Six datagrams are expected, two MessageIDs with three copies each.
TEST_F(OnvifLan, ProbesGoOutAsTwoRepeatedMessagesWithTtlOne)
{
    std::promise<void> ready;
    std::atomic<bool> stop{false};
    auto capture = std::async(std::launch::async, [&] { return CaptureProbes(m_lab->Namespace("dev"), ready, stop); });
    // Searching before the group is joined could lose the first copy and turn a count of 3 into 2.
    ready.get_future().wait();
    test::CommandResult result = Search({"--protocol", "onvif", "--interface", "pcA"});
    // Stop and collect before any ASSERT. A return with `stop` still false would block in the
    // destructor of the std::async future, which waits for the thread to end.
    stop = true;
    std::vector<CapturedProbe> probes = capture.get();
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<std::string, int> copies;
    std::set<std::string> localNames;
    for (const CapturedProbe& probe : probes) {
        ASSERT_FALSE(probe.messageId.empty()) << "every datagram on the group is a Probe";
        EXPECT_EQ(probe.ttl, 1);
        ASSERT_EQ(probe.types.Count(), 1u) << "one type per Probe, so that a device with one of them matches";
        EXPECT_FALSE(probe.types.other);
        ++copies[probe.messageId];
        for (OnvifType type : kOnvifTypes)
            if (probe.types.Has(type))
                localNames.insert(QNameOf(type).local);
    }
    // One MessageID for each of the two types; a repeat sent under a new ID would raise this
    // number.
    EXPECT_EQ(copies.size(), 2u);
    for (const auto& [id, count] : copies)
        EXPECT_EQ(count, 3) << id << ": the first copy and two repeats with the same MessageID";
    EXPECT_EQ(localNames, (std::set<std::string>{"NetworkVideoTransmitter", "Device"}));
}

TEST_F(OnvifLan, OnvifUtilListsTheSimulatedCamerasByName)
{
    if (::access("/usr/bin/onvif-util", X_OK) != 0)
        GTEST_SKIP() << "onvif-util is not installed (Debian package onvif-tools, in scripts/install-deps.sh)";
    ASSERT_NO_FATAL_FAILURE(StartDevices({"--count", "1", "--onvif", "2"}));
    test::CommandResult result = test::RunCommand(m_lab->Exec("pc", {"/usr/bin/onvif-util", "-a"}), {}, 30s);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Found 2 cameras"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("10.10.7.65 (Cam 1 TRV-ONVIF-002)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("10.10.7.66 (Cam 2 TRV-ONVIF-003)"), std::string::npos) << result.out;
}

// A ProbeMatches message as a forger writes it: one match for `endpoint`, named
// "Forged", with a MAC scope when `mac` is given and `xaddr` as its service address.
std::string ForgedProbeMatches(const std::string& relatesTo, const std::string& endpoint, const std::string& mac,
                               const std::string& xaddr)
{
    // Gives each message a MessageID of its own; the first ends in 000000000001. The text is 45
    // characters long, which fits the buffer with its terminating zero.
    static std::atomic<int> sent{0};
    char messageId[48];
    std::snprintf(messageId, sizeof messageId, "urn:uuid:0bad0000-0000-4000-8000-%012d", ++sent);
    std::string scopes = "onvif://www.onvif.org/name/Forged";
    if (!mac.empty())
        scopes += " onvif://www.onvif.org/MAC/" + mac;
    // RelatesTo must carry the MessageID of the Probe being answered, since that ties a match to
    // its Probe. The arguments go in unescaped, so they must hold no XML markup characters.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + std::string(kSoapEnvelopeNs) +
           "\" xmlns:a=\"" + std::string(kWsAddressingNs) + "\" xmlns:d=\"" + std::string(kWsDiscoveryNs) +
           "\" xmlns:dn=\"" + std::string(kOnvifNetworkNs) + "\"><s:Header><a:MessageID>" + messageId +
           "</a:MessageID><a:RelatesTo>" + relatesTo + "</a:RelatesTo><a:Action>" + std::string(kProbeMatchesAction) +
           "</a:Action></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint +
           "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types><d:Scopes>" + scopes +
           "</d:Scopes><d:XAddrs>" + xaddr +
           "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
}

// A row as listed, without its place in the list.
nlohmann::json WithoutIndex(nlohmann::json row)
{
    // `row` is a copy, so the caller's row keeps its index. Extra rows can shift an index without
    // the device itself having changed.
    row.erase("index");
    return row;
}

TEST_F(OnvifLan, AMatchFromAnotherAddressNeverStandsInForAListedDevice)
{
    ASSERT_TRUE(m_lab->Connect("forger", "eth0", "seg", "10.10.7.99/24") &&
                m_lab->Ip("forger", {"route", "add", "224.0.0.0/4", "dev", "eth0"}))
        << m_lab->LastError();
    ASSERT_NO_FATAL_FAILURE(StartDevices({"--count", "1", "--onvif", "1"}));
    // What a forger on the LAN can learn first: the camera's endpoint and the family device's MAC.
    test::CommandResult honest = Search({});
    ASSERT_EQ(honest.exitCode, 0) << honest.err;
    nlohmann::json family, camera;
    // The conditional picks the variable to assign to. Either one stays null if its row is
    // missing, which the is_object() check below catches.
    for (const auto& row : nlohmann::json::parse(honest.out))
        (row["protocol"] == "onvif" ? camera : family) = WithoutIndex(row);
    ASSERT_TRUE(family.is_object() && camera.is_object()) << honest.out;
    ASSERT_EQ(family["ip"], "10.10.7.64");
    ASSERT_EQ(camera["ip"], "10.10.7.65");
    const std::string endpoint = camera["endpoint"].get<std::string>();
    const std::string mac = family["mac"].get<std::string>();

    // It answers every Probe at once, before the camera does: the camera's endpoint
    // with the camera's own address as XAddr, and the family device's MAC with the
    // family device's address.
    struct Forgery {
        // `ip` goes only into the forged XAddr; the datagram itself still comes from 10.10.7.99.
        std::string endpoint, mac, ip;
    };
    const Forgery forgeries[] = {
        {endpoint, "", "10.10.7.65"},
        {"urn:uuid:0bad0000-0000-4000-8000-000000000001", mac, "10.10.7.64"},
    };
    std::promise<void> ready;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    // Runs on the forger's thread, hence the atomic counter. Replies go to the address and port
    // the Probe came from, and each copy of a Probe is answered.
    auto answer = [&](const SocketHandle& socket, std::string_view datagram, Ipv4Endpoint from, int) {
        std::optional<Probe> probe = ParseProbe(datagram);
        if (!probe)
            return;
        for (const Forgery& f : forgeries) {
            // Port 8080, where the simulated camera reports 80: if a forged XAddr got into the
            // camera's row, that row would no longer equal `camera`.
            std::string reply =
                ForgedProbeMatches(probe->messageId, f.endpoint, f.mac, "http://" + f.ip + ":8080/onvif/device_service");
            SendDatagram(socket, from, reply.data(), reply.size());
        }
        ++answered;
    };
    auto forger = std::async(std::launch::async, [&] {
        ListenOnTheGroup(m_lab->Namespace("forger"), 0x0A0A0763, ready, stop, answer); // 10.10.7.99
    });
    ready.get_future().wait();
    test::CommandResult result = Search({});
    // As in the capture test, the thread is stopped and joined before the first ASSERT can return.
    stop = true;
    forger.get();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_GT(answered.load(), 0) << "the forger heard no Probe";

    // The camera and the family device keep their rows as they were; each forgery is
    // a row of its own, at the address its XAddr names, its reply from the forger's.
    std::map<std::string, nlohmann::json> forged; // by endpoint
    int honestRows = 0;
    for (const auto& listed : nlohmann::json::parse(result.out)) {
        nlohmann::json row = WithoutIndex(listed);
        // Compares whole rows, so one changed field is enough to stop a device's row from counting
        // as honest.
        if (row == family || row == camera)
            ++honestRows;
        else if (row["reply_from"] == "10.10.7.99")
            forged[row["endpoint"].get<std::string>()] = row;
        else
            ADD_FAILURE() << "a row that is neither a device nor a forgery: " << row.dump();
    }
    EXPECT_EQ(honestRows, 2) << result.out;
    ASSERT_EQ(forged.size(), 2u) << result.out;
    for (const Forgery& f : forgeries) {
        const nlohmann::json& row = forged[f.endpoint];
        EXPECT_EQ(row["protocol"], "onvif") << row.dump();
        EXPECT_EQ(row["name"], "Forged") << row.dump();
        EXPECT_EQ(row["ip"], f.ip) << "marked: its reply came from another address than its XAddr names";
        EXPECT_EQ(row["mac"], f.mac) << row.dump();
    }
}

} // namespace
} // namespace trelvik
