#include "tests/support/netns_lab.h"

#include "tests/support/child_process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <sstream>

namespace trelvik::test {

namespace {

// Every namespace name is "trv", the owning process's id, "x" and its own part.
constexpr std::string_view kPrefix = "trv";
constexpr const char* kSwitch = "sw";

std::string OwnPrefix()
{
    return std::string(kPrefix) + std::to_string(::getpid()) + "x";
}

std::string NextPrefix()
{
    static std::atomic<int> counter{0};
    return OwnPrefix() + std::to_string(counter++) + "-";
}

// The process that made namespace `name`, or 0 when the name is none of ours.
pid_t OwnerOf(std::string_view name)
{
    if (!name.starts_with(kPrefix))
        return 0;
    name.remove_prefix(kPrefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return ec == std::errc() && end != name.data() + name.size() && *end == 'x' ? pid : 0;
}

// Namespaces left by a test process that died before its tear-down.
void RemoveStaleNamespaces()
{
    std::istringstream lines(RunCommand({"ip", "netns", "list"}).out);
    for (std::string line; std::getline(lines, line);) {
        std::string name = line.substr(0, line.find(' '));
        pid_t owner = OwnerOf(name);
        if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH)
            RunCommand({"ip", "netns", "delete", name});
    }
}

} // namespace

std::string NetnsLab::Unavailable()
{
    if (::geteuid() != 0)
        return "network namespaces need root";
    std::string probe = OwnPrefix() + "probe";
    CommandResult add = RunCommand({"ip", "netns", "add", probe});
    if (add.exitCode != 0)
        return "ip netns add failed: " + add.err;
    RunCommand({"ip", "netns", "delete", probe});
    return {};
}

NetnsLab::NetnsLab() : m_prefix(NextPrefix())
{
    RemoveStaleNamespaces();
    AddHost(kSwitch);
}

NetnsLab::~NetnsLab()
{
    // The switch, made first, goes last: deleting it removes the bridges and the host ends' peers.
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        RunCommand({"ip", "netns", "delete", *it});
}

std::string NetnsLab::Namespace(const std::string& host) const
{
    return m_prefix + host;
}

bool NetnsLab::Run(std::vector<std::string> argv)
{
    CommandResult result = RunCommand(argv);
    if (result.exitCode != 0) {
        m_error.clear();
        for (const std::string& a : argv)
            m_error += a + " ";
        m_error += ": " + result.err;
        return false;
    }
    return true;
}

bool NetnsLab::AddHost(const std::string& host)
{
    std::string ns = Namespace(host);
    if (std::find(m_namespaces.begin(), m_namespaces.end(), ns) != m_namespaces.end())
        return true;
    if (!Run({"ip", "netns", "add", ns}))
        return false;
    m_namespaces.push_back(ns);
    return Run({"ip", "-n", ns, "link", "set", "lo", "up"});
}

bool NetnsLab::AddSegment(const std::string& segment)
{
    std::string sw = Namespace(kSwitch);
    // Without snooping the bridge forwards a group to every port, not only to
    // those whose hosts joined it, so a listener sees every request.
    return Run({"ip", "-n", sw, "link", "add", segment, "type", "bridge", "mcast_snooping", "0"}) &&
           Run({"ip", "-n", sw, "link", "set", segment, "up"});
}

bool NetnsLab::Connect(const std::string& host, const std::string& ifname, const std::string& segment,
                       const std::string& cidr)
{
    if (!AddHost(host))
        return false;
    std::string sw = Namespace(kSwitch);
    std::string ns = Namespace(host);
    // Switch-side names only need to be unique inside the switch namespace.
    std::string port = "port" + std::to_string(m_ports++);
    return Run({"ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name", ifname, "netns", ns}) &&
           Run({"ip", "-n", sw, "link", "set", port, "master", segment}) &&
           Run({"ip", "-n", sw, "link", "set", port, "up"}) &&
           Run({"ip", "-n", ns, "addr", "add", cidr, "dev", ifname}) &&
           Run({"ip", "-n", ns, "link", "set", ifname, "up"});
}

bool NetnsLab::Ip(const std::string& host, std::vector<std::string> args)
{
    std::vector<std::string> argv{"ip", "-n", Namespace(host)};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::vector<std::string> NetnsLab::Exec(const std::string& host, std::vector<std::string> argv) const
{
    std::vector<std::string> full{"ip", "netns", "exec", Namespace(host)};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

} // namespace trelvik::test
