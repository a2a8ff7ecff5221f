#pragma once

#include <string>
#include <vector>

namespace trelvik::test {

// Test hosts in network namespaces of the test's own: segments are bridges inside
// a "switch" namespace, hosts are namespaces joined to them by veth pairs. Nothing
// is added to the root namespace; everything is deleted when the lab goes away,
// and what a test process that died before its tear-down left is deleted when the
// next lab starts.
class NetnsLab {
public:
    // Why namespaces cannot be used here, or empty when they can.
    static std::string Unavailable();

    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // A segment floods multicast like the plain switch of a small LAN.
    bool AddSegment(const std::string& segment);
    // Gives `host` an interface `ifname` with `cidr` (e.g. "10.10.1.2/24") on
    // `segment`. The host's namespace is made on first use, loopback up.
    bool Connect(const std::string& host, const std::string& ifname, const std::string& segment,
                 const std::string& cidr);
    // Runs `ip` with `args` inside `host` ("ip -n NS args...").
    bool Ip(const std::string& host, std::vector<std::string> args);

    // argv prefixed so that it runs inside `host`.
    std::vector<std::string> Exec(const std::string& host, std::vector<std::string> argv) const;
    std::string Namespace(const std::string& host) const;
    const std::string& LastError() const { return m_error; }

private:
    bool Run(std::vector<std::string> argv);
    bool AddHost(const std::string& host);

    std::string m_prefix;
    std::vector<std::string> m_namespaces; // in the order made
    int m_ports = 0;
    std::string m_error;
};

} // namespace trelvik::test
