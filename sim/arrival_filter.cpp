#include "sim/arrival_filter.h"

#include "sim/connection_io.h"

#include "platform/ipv4.h"
#include "platform/local_interfaces.h"

#include <algorithm>

namespace trelvik::sim {

std::optional<ArrivalFilter> ArrivalFilter::Make(bool any, const std::vector<std::string>& interfaces,
                                                 std::string& error)
{
    ArrivalFilter filter;
    filter.m_any = any;
    if (any)
        return filter;
    std::set<std::string> matched;
    for (const LocalInterface& itf : ListLocalInterfaces()) {
        const std::string& name = itf.name;
        std::string dotted = FormatDottedIp(itf.address);
        bool selected = interfaces.empty() ? itf.loopback : false;
        for (const std::string& wanted : interfaces)
            if (wanted == name || wanted == dotted) {
                selected = true;
                matched.insert(wanted);
            }
        if (!selected)
            continue;
        if (itf.index != 0)
            filter.m_indices.insert(itf.index);
        // Loopback holds its whole network (all of 127/8); elsewhere only the address itself is ours.
        if (itf.loopback)
            filter.m_ranges.emplace_back(itf.address & itf.mask, itf.mask);
        else
            filter.m_ranges.emplace_back(itf.address, 0xFFFFFFFFu);
    }
    for (const std::string& wanted : interfaces)
        if (!matched.contains(wanted)) {
            error = "no IPv4 interface " + wanted + " on this host";
            return std::nullopt;
        }
    return filter;
}

bool ArrivalFilter::AllowsInterface(int interfaceIndex) const
{
    return m_any || m_indices.contains(interfaceIndex);
}

bool ArrivalFilter::AllowsLocalAddress(uint32_t address) const
{
    return m_any || std::any_of(m_ranges.begin(), m_ranges.end(), [address](const auto& range) {
               return (address & range.second) == range.first;
           });
}

SocketHandle OpenAnsweringSocket(uint16_t port, bool reuse, uint32_t group, std::optional<ArrivalFilter>& arrivals,
                                 std::string& error)
{
    SocketHandle socket = OpenUdpSocket({0, port}, reuse, true);
    if (!socket.IsValid()) {
        error = "cannot bind UDP port " + std::to_string(port) + ": " + LastSocketErrorText();
        return {};
    }
    for (const LocalInterface& itf : ListLocalInterfaces())
        JoinMulticastGroup(socket, group, itf.address);
    // The interface each datagram came in on decides whether it is answered.
    if (!ReportArrivalInterface(socket)) {
        error = "cannot ask for the arrival interface: " + LastSocketErrorText();
        return {};
    }
    if (!arrivals) {
        arrivals = ArrivalFilter::Make(false, {}, error);
        if (!arrivals)
            return {};
    }
    return socket;
}

} // namespace trelvik::sim
