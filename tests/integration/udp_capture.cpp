// trelvik-udp-capture: listens on UDP 6789 like a device and prints one line per
// datagram that arrives, in arrival order, with where it came from and went to and
// what a set-network request in it asks for. Prints "ready" once listening.
#include "discovery/discovery_packet.h"
#include "platform/ipv4.h"
#include "platform/local_interfaces.h"
#include "platform/socket_handle.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

using namespace trelvik;

int main(int argc, char** argv)
{
    long limit = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0; // 0: until killed
    SocketHandle socket = OpenUdpSocket({0, kDiscoveryPort}, true, true);
    if (!socket.IsValid()) {
        std::perror("trelvik-udp-capture: bind 6789");
        return 1;
    }
    int on = 1;
    ::setsockopt(socket.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    for (const LocalInterface& itf : ListLocalInterfaces())
        JoinMulticastGroup(socket, kDiscoveryMulticast, itf.address);
    std::cout << "ready" << std::endl;

    for (long count = 0; limit == 0 || count < limit; ++count) {
        uint8_t buffer[2048];
        sockaddr_in from{};
        iovec iov{buffer, sizeof buffer};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t got = ::recvmsg(socket.Get(), &msg, 0);
        if (got < 0)
            return 1;
        uint32_t to = 0;
        char itfName[IF_NAMESIZE] = "?";
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = ntohl(info.ipi_addr.s_addr);
                if_indextoname(static_cast<unsigned>(info.ipi_ifindex), itfName);
            }
        }
        std::span<const uint8_t> datagram(buffer, static_cast<std::size_t>(got));
        std::cout << "datagram from=" << FormatDottedIp(ntohl(from.sin_addr.s_addr)) << ":" << ntohs(from.sin_port)
                  << " to=" << FormatDottedIp(to) << " if=" << itfName << " len=" << got;
        SetNetworkRequestView request;
        if (ParseSetNetworkRequest(datagram, request)) {
            bool zero = std::all_of(datagram.begin() + kOffNewIp, datagram.begin() + kOffUseDhcp,
                                    [](uint8_t b) { return b == 0; });
            std::cout << " kind=3 orig=" << request.origIp << " new=" << request.newIp << " mask=" << request.netMask
                      << " gw=" << request.gateway << " dns=" << request.dns << " dhcp=" << int(request.useDhcp)
                      << " crc=" << int(request.macCrc) << " address-fields=" << (zero ? "zero" : "set");
        } else if (static_cast<std::size_t>(got) > kOffKind) {
            std::cout << " kind=" << int(buffer[kOffKind]);
        }
        std::cout << std::endl;
    }
    return 0;
}
