#include "platform/local_interfaces.h"

#include "platform/winsock_win32.h"

#include <iphlpapi.h>

#include <vector>

namespace trelvik {

std::vector<LocalInterface> ListLocalInterfaces()
{
    std::vector<LocalInterface> result;
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list may grow between the call that sizes it and the one that fills it.
    ULONG size = 16 * 1024;
    std::vector<uint8_t> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = ::GetAdaptersAddresses(AF_INET, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (rc != NO_ERROR)
        return result;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            const sockaddr* sa = unicast->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET)
                continue;
            LocalInterface itf;
            itf.name = Utf8FromWide(adapter->FriendlyName ? adapter->FriendlyName : L"");
            itf.address = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
            UINT8 prefix = unicast->OnLinkPrefixLength;
            itf.mask = prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
            itf.index = static_cast<int>(adapter->IfIndex);
            itf.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            result.push_back(std::move(itf));
        }
    }
    return result;
}

} // namespace trelvik
