#pragma once

#include "child_process.h"

#include <map>
#include <string>
#include <vector>

namespace trelvik::test {

// A LAN of the test's own in network namespaces: hosts are namespaces, segments are
// bridges in a "switch" namespace, so the root namespace gains nothing. Every
// namespace is deleted when the lab goes, whatever the test's outcome.
class NetnsLab {
public:
    // Why namespaces cannot be used here, or empty when they can.
    static std::string Unavailable();

    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // A segment: a bridge in the switch namespace.
    bool AddSegment(const std::string& bridge);
    // Plugs host `role` into `bridge` with an interface `ifname` holding `cidr`
    // (e.g. "10.10.1.2/24"). The host's namespace is made on first use, loopback up.
    bool Plug(const std::string& role, const std::string& ifname, const std::string& bridge,
              const std::string& cidr);
    // Runs `ip` with `args` inside host `role` ("ip -n NS args...").
    bool Ip(const std::string& role, const std::vector<std::string>& args);
    // The command line that runs `argv` inside host `role`.
    std::vector<std::string> In(const std::string& role, std::vector<std::string> argv);

    const std::string& Error() const { return m_error; }

private:
    bool Run(const std::vector<std::string>& argv);
    bool EnsureNamespace(const std::string& role);

    std::string m_prefix;
    std::map<std::string, std::string> m_namespaces; // role -> name
    int m_ports = 0;
    std::string m_error;
};

} // namespace trelvik::test
