#include "tests/support/netns_lab.h"

#include "tests/support/child_process.h"

#include <unistd.h>

#include <atomic>

namespace trelvik::test {

namespace {

constexpr const char* kSwitch = "sw";

std::string NextPrefix()
{
    static std::atomic<int> counter{0};
    return "trv" + std::to_string(::getpid()) + "x" + std::to_string(counter++) + "-";
}

} // namespace

std::string NetnsLab::Unavailable()
{
    if (::geteuid() != 0)
        return "network namespaces need root";
    std::string probe = "trvprobe" + std::to_string(::getpid());
    CommandResult add = RunCommand({"ip", "netns", "add", probe});
    if (add.exitCode != 0)
        return "ip netns add failed: " + add.err;
    RunCommand({"ip", "netns", "delete", probe});
    return {};
}

NetnsLab::NetnsLab() : m_prefix(NextPrefix())
{
    AddHost(kSwitch);
}

NetnsLab::~NetnsLab()
{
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
    if (!Run({"ip", "netns", "add", ns}))
        return false;
    m_namespaces.push_back(ns);
    return Run({"ip", "-n", ns, "link", "set", "lo", "up"});
}

bool NetnsLab::AddSegment(const std::string& segment)
{
    std::string sw = Namespace(kSwitch);
    return Run({"ip", "-n", sw, "link", "add", segment, "type", "bridge"}) &&
           Run({"ip", "-n", sw, "link", "set", segment, "up"});
}

bool NetnsLab::Connect(const std::string& host, const std::string& ifname, const std::string& segment,
                       const std::string& cidr)
{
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
