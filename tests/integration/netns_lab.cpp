/*
 * Builds and removes LANs by running the `ip` tool, which needs root. The constructor first clears
 * what dead test processes left, then makes the switch namespace; a host's namespace is made when
 * a method first names it. Names hold the process id and an instance number, which keeps labs
 * apart and lets a later run tell stale namespaces from live ones. Set-up commands go through Run,
 * which returns false on failure. m_namespaces records what was made and guides the destructor.
 */
#include "netns_lab.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>

namespace trelvik::test {

namespace {

constexpr const char* kPrefix = "trvnc";
constexpr std::chrono::seconds kCommandDeadline{20};

// Namespaces left by a test process that died before its tear-down.
void RemoveStaleNamespaces()
{
    RunResult list = RunToEnd({"ip", "netns", "list"}, kCommandDeadline);
    std::istringstream lines(list.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::string name = line.substr(0, line.find(' '));
        if (name.rfind(std::string(kPrefix) + "-", 0) != 0)
            continue;
        std::size_t start = std::string(kPrefix).size() + 1;
        // strtol stops at the next '-', so "trvnc-4711-0-pc" gives 4711. Without digits it gives
        // 0, which the condition below excludes.
        pid_t pid = static_cast<pid_t>(std::strtol(name.c_str() + start, nullptr, 10));
        // Signal 0 only asks whether the process exists. ESRCH means that it is gone; EPERM would
        // mean that it is alive under another user.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            RunToEnd({"ip", "netns", "del", name}, kCommandDeadline);
    }
}

} // namespace

std::string NetnsLab::Unavailable()
{
    if (::geteuid() != 0)
        return "network namespaces need root";
    RunResult probe = RunToEnd({"ip", "netns", "list"}, kCommandDeadline);
    if (probe.exitCode != 0)
        return "ip netns is not available: " + probe.err;
    return {};
}

NetnsLab::NetnsLab()
{
    static std::atomic<int> instance{0};
    RemoveStaleNamespaces();
    m_prefix = std::string(kPrefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(instance++) + "-";
    EnsureNamespace("switch");
}

NetnsLab::~NetnsLab()
{
    // The switch goes last: deleting it removes the bridges and the host ends' peers.
    for (auto& [role, name] : m_namespaces)
        if (role != "switch")
            RunToEnd({"ip", "netns", "del", name}, kCommandDeadline);
    if (m_namespaces.count("switch"))
        RunToEnd({"ip", "netns", "del", m_namespaces["switch"]}, kCommandDeadline);
}

bool NetnsLab::Run(const std::vector<std::string>& argv)
{
    RunResult result = RunToEnd(argv, kCommandDeadline);
    if (result.exitCode == 0)
        return true;
    // Later failures are often consequences of the first, so only the first is kept.
    if (m_error.empty()) {
        for (const std::string& a : argv)
            m_error += a + " ";
        m_error += "failed: " + result.err;
    }
    return false;
}

bool NetnsLab::EnsureNamespace(const std::string& role)
{
    if (m_namespaces.count(role))
        return true;
    std::string name = m_prefix + role;
    if (!Run({"ip", "netns", "add", name}))
        return false;
    // Recorded as soon as it exists, so the destructor deletes it even if loopback fails to come
    // up.
    m_namespaces[role] = name;
    return Run({"ip", "-n", name, "link", "set", "lo", "up"});
}

bool NetnsLab::AddSegment(const std::string& bridge)
{
    const std::string& sw = m_namespaces["switch"];
    // Without snooping the bridge floods multicast like the plain switch of a small LAN.
    return Run({"ip", "-n", sw, "link", "add", bridge, "type", "bridge", "mcast_snooping", "0"}) &&
           Run({"ip", "-n", sw, "link", "set", bridge, "up"});
}

bool NetnsLab::Plug(const std::string& role, const std::string& ifname, const std::string& bridge,
                    const std::string& cidr)
{
    if (!EnsureNamespace(role))
        return false;
    const std::string& sw = m_namespaces["switch"];
    const std::string& ns = m_namespaces[role];
    // The switch ends share one namespace, so the number runs on over all hosts. The other ends
    // live in their host's namespace, where a name like eth0 may repeat from host to host.
    std::string port = "port" + std::to_string(++m_ports);
    return Run({"ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name", ifname, "netns", ns}) &&
           Run({"ip", "-n", sw, "link", "set", port, "master", bridge, "up"}) &&
           Run({"ip", "-n", ns, "addr", "add", cidr, "dev", ifname}) &&
           Run({"ip", "-n", ns, "link", "set", ifname, "up"});
}

bool NetnsLab::Ip(const std::string& role, const std::vector<std::string>& args)
{
    if (!EnsureNamespace(role))
        return false;
    std::vector<std::string> argv{"ip", "-n", m_namespaces[role]};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::vector<std::string> NetnsLab::In(const std::string& role, std::vector<std::string> argv)
{
    // `ip netns exec` needs the namespace to exist. The command is only put together here; the
    // caller runs it.
    EnsureNamespace(role);
    std::vector<std::string> full{"ip", "netns", "exec", m_namespaces[role]};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

} // namespace trelvik::test
