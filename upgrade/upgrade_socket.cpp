#include "upgrade/upgrade_socket.h"

namespace trelvik {

bool UpgradeSocket::Open(int family)
{
    return m_stream.Open(family, m_timeouts.send, m_timeouts.receive);
}

bool UpgradeSocket::Connect(const ResolvedAddressList& addresses)
{
    return m_stream.Connect(addresses, m_timeouts.connect);
}

} // namespace trelvik
