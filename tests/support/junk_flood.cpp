#include "tests/support/junk_flood.h"

#include "discovery/discovery_packet.h"
#include "platform/ipv4.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace trelvik::test {

namespace {

// Device n of the flood: its own address text and MAC.
ReplyBlock FloodDevice(uint64_t n)
{
    SearchReplyFields fields;
    fields.devType = "IPCAMERA";
    fields.model = "FLOOD";
    fields.ipAddr = FormatDottedIp(0x0A000000u | static_cast<uint32_t>(n & 0xFFFFFF));
    for (int i = 0; i < 6; ++i)
        fields.mac[static_cast<std::size_t>(5 - i)] = static_cast<uint8_t>((n >> (8 * i)) & 0xFF);
    fields.mac[0] = 0x02; // locally administered: no real vendor's
    return BuildSearchReply(fields);
}

} // namespace

JunkFlooder::JunkFlooder(Ipv4Endpoint target, FloodKind kind, uint64_t limit, double perSecond)
    : m_thread([this, target, kind, limit, perSecond] {
          SocketHandle sender = OpenUdpSocket({0x7F000001, 0}, false);
          std::mt19937 random(7);
          std::vector<uint8_t> junk(2000);
          for (uint8_t& b : junk)
              b = static_cast<uint8_t>(random());
          SearchReplyFields fields;
          fields.devType = "IPCAMERA";
          ReplyBlock broken = BuildSearchReply(fields);
          broken[kOffKind] = kKindSearchRequest;
          ReplyBlock same = FloodDevice(0);
          constexpr uint64_t kBurst = 64;
          auto next = std::chrono::steady_clock::now();
          for (uint64_t n = 0; !m_stop && (limit == 0 || n < limit); ++n) {
              if (perSecond > 0 && n % kBurst == 0) {
                  std::this_thread::sleep_until(next);
                  next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(kBurst / perSecond));
              }
              bool sent = false;
              if (kind == FloodKind::kValidDevices) {
                  ReplyBlock reply = FloodDevice(n);
                  sent = SendDatagram(sender, target, reply.data(), reply.size());
              } else if (kind == FloodKind::kOneDevice) {
                  sent = SendDatagram(sender, target, same.data(), same.size());
              } else {
                  sent = n % 3 == 0 ? SendDatagram(sender, target, broken.data(), broken.size())
                                    : SendDatagram(sender, target, junk.data(), random() % junk.size());
              }
              m_sent += sent ? 1 : 0;
          }
          m_done = true;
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
