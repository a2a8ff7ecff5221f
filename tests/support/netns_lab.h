#pragma once

#include <string>
#include <vector>

namespace trelvik::test {

// Test hosts in network namespaces of the test's own: segments are bridges inside
// a "switch" namespace, hosts are namespaces joined to them by veth pairs. Nothing
// is added to the root namespace; everything is deleted when the lab goes away.
class NetnsLab {
public:
    // Why namespaces cannot be used here, or empty when they can.
    static std::string Unavailable();

    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    bool AddSegment(const std::string& segment);
    bool AddHost(const std::string& host);
    // Gives `host` an interface `ifname` with `cidr` (e.g. "10.10.1.2/24") on `segment`.
    bool Connect(const std::string& host, const std::string& ifname, const std::string& segment,
                 const std::string& cidr);
    bool Ip(const std::string& host, std::vector<std::string> args);

    // argv prefixed so that it runs inside `host`.
    std::vector<std::string> Exec(const std::string& host, std::vector<std::string> argv) const;
    std::string Namespace(const std::string& host) const;
    const std::string& LastError() const { return m_error; }

private:
    bool Run(std::vector<std::string> argv);

    std::string m_prefix;
    std::vector<std::string> m_namespaces;
    int m_ports = 0;
    std::string m_error;
};

} // namespace trelvik::test
