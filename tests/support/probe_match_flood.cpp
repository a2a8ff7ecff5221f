#include "tests/support/probe_match_flood.h"

#include "discovery/ws_discovery.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace trelvik::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string FloodMatch(uint64_t serial)
{
    char endpoint[64];
    std::snprintf(endpoint, sizeof endpoint, "urn:uuid:f100d000-0000-4000-8000-%012llx",
                  static_cast<unsigned long long>(serial & 0xFFFFFFFFFFFFull));
    char xaddr[64];
    std::snprintf(xaddr, sizeof xaddr, "http://10.66.%u.%u/onvif/device_service",
                  static_cast<unsigned>((serial >> 8) & 0xFF), static_cast<unsigned>(serial & 0xFF));
    std::string match = "<d:ProbeMatch><a:EndpointReference><a:Address>";
    match += endpoint;
    match += "</a:Address></a:EndpointReference><d:Types>";
    for (int t = 0; t < 8; ++t)
        match += (t ? " x:T" : "x:T") + std::to_string(t);
    match += "</d:Types><d:Scopes>onvif://www.onvif.org/name/Flood onvif://www.onvif.org/hardware/FLOOD</d:Scopes>"
             "<d:XAddrs>";
    match += xaddr;
    match += "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
    return match;
}

} // namespace

std::string BuildFloodProbeMatches(const std::string& relatesTo, uint64_t serial, std::size_t bytes)
{
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + std::string(kSoapEnvelopeNs) +
                       "\" xmlns:a=\"" + std::string(kWsAddressingNs) + "\" xmlns:d=\"" + std::string(kWsDiscoveryNs) +
                       "\" xmlns:x=\"urn:flood:";
    std::string tail = "\"><s:Header><a:MessageID>urn:uuid:f100d000-0000-4000-8000-" + std::to_string(serial) +
                       "</a:MessageID><a:RelatesTo>" + relatesTo + "</a:RelatesTo><a:Action>" +
                       std::string(kProbeMatchesAction) + "</a:Action></s:Header><s:Body><d:ProbeMatches>";
    for (uint64_t m = 0; m < 8; ++m)
        tail += FloodMatch(serial * 8 + m);
    tail += "</d:ProbeMatches></s:Body></s:Envelope>";
    std::size_t fixed = head.size() + tail.size();
    std::string padding(bytes > fixed ? bytes - fixed : 0, 'n');
    return head + padding + tail;
}

ProbeMatchFlooder::ProbeMatchFlooder(ProbeMatchFloodOptions options) : m_options(options)
{
    // The simulated camera holds port 3702 alone: the Probes are read off the wire,
    // as any host on the segment could.
    m_raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    m_send = OpenUdpSocket({m_options.sendAddress, 0}, false);
    m_listening = m_raw >= 0 && m_send.IsValid();
    if (m_listening)
        m_thread = std::thread(&ProbeMatchFlooder::Run, this);
}

ProbeMatchFlooder::~ProbeMatchFlooder()
{
    Stop();
    if (m_raw >= 0)
        ::close(m_raw);
}

void ProbeMatchFlooder::Stop()
{
    m_stop = true;
    m_wake.Signal();
    if (m_thread.joinable())
        m_thread.join();
}

// A Probe to the WS-Discovery port in a raw IPv4 packet: its sender and MessageID.
std::optional<Probe> ProbeMatchFlooder::ReadProbe(const uint8_t* packet, std::size_t length, Ipv4Endpoint& from)
{
    if (length < sizeof(iphdr))
        return std::nullopt;
    const auto* ip = reinterpret_cast<const iphdr*>(packet);
    std::size_t header = ip->ihl * 4u;
    if (length < header + sizeof(udphdr))
        return std::nullopt;
    const auto* udp = reinterpret_cast<const udphdr*>(packet + header);
    if (ntohs(udp->dest) != kWsDiscoveryPort)
        return std::nullopt;
    from = {ntohl(ip->saddr), ntohs(udp->source)};
    std::size_t payload = header + sizeof(udphdr);
    return ParseProbe({reinterpret_cast<const char*>(packet + payload), length - payload});
}

void ProbeMatchFlooder::Run()
{
    std::vector<uint8_t> buffer(1 << 16);
    std::vector<bool> ready;
    std::optional<Probe> probe;
    Ipv4Endpoint target;
    while (!m_stop && !probe) {
        const NativeSocket raw[] = {m_raw};
        if (WaitReadable(raw, m_wake, std::chrono::milliseconds(100), ready) <= 0)
            continue;
        for (ssize_t got; !probe && (got = ::recv(m_raw, buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0;)
            probe = ReadProbe(buffer.data(), static_cast<std::size_t>(got), target);
    }
    if (!probe)
        return;
    m_heard = true;
    auto start = Clock::now();
    auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_options.ratePerSecond));
    uint64_t serial = 0;
    for (auto next = start; !m_stop && next < start + m_options.length; next += gap) {
        std::string datagram = BuildFloodProbeMatches(probe->messageId, serial++, m_options.datagramBytes);
        if (SendDatagram(m_send, target, datagram.data(), datagram.size()))
            ++m_sent;
        std::this_thread::sleep_until(next + gap);
    }
}

std::string EnterLoopbackNamespace()
{
    if (::geteuid() != 0)
        return "not root: needs a network namespace of its own and a raw socket";
    if (::unshare(CLONE_NEWNET) != 0)
        return "could not make a network namespace";
    for (std::vector<std::string> args : {std::vector<std::string>{"ip", "link", "set", "lo", "up"},
                                          std::vector<std::string>{"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}}) {
        MeasuredRun run = RunMeasured(args, {}, std::chrono::seconds(10));
        if (run.exitCode != 0)
            return "could not set up loopback in the namespace: " + run.out;
    }
    return {};
}

MeasuredRun RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::chrono::milliseconds timeout)
{
    MeasuredRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The first entry of a name wins for getenv: ours come before the inherited ones.
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    auto start = Clock::now();
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    bool killed = false;
    char chunk[4096];
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(start + timeout - Clock::now());
        if (left.count() <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        pollfd fd{out[0], POLLIN, 0};
        if (::poll(&fd, 1, killed ? 1000 : static_cast<int>(left.count())) <= 0) {
            if (killed)
                break;
            continue;
        }
        ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        run.out.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (killed)
        run.exitCode = -1;
    else if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.exitCode = 128 + WTERMSIG(status);
    return run;
}

} // namespace trelvik::test
