#include "tests/support/junk_flood.h"

#include "discovery/discovery_packet.h"

#include <random>
#include <string>
#include <vector>

namespace trelvik::test {

JunkFlooder::JunkFlooder(Ipv4Endpoint target)
    : m_thread([this, target] {
          SocketHandle sender = OpenUdpSocket({0x7F000001, 0}, false);
          std::mt19937 random(7);
          std::vector<uint8_t> junk(2000);
          for (uint8_t& b : junk)
              b = static_cast<uint8_t>(random());
          SearchReplyFields fields;
          fields.devType = "IPCAMERA";
          ReplyBlock broken = BuildSearchReply(fields);
          broken[kOffKind] = kKindSearchRequest;
          for (uint64_t n = 0; !m_stop; ++n) {
              bool sent = n % 3 == 0 ? SendDatagram(sender, target, broken.data(), broken.size())
                                     : SendDatagram(sender, target, junk.data(), random() % junk.size());
              m_sent += sent ? 1 : 0;
          }
      })
{
}

void JunkFlooder::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace trelvik::test
