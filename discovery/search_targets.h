#pragma once

#include "discovery/device_record.h"
#include "platform/route_lookup.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// Routers forward neither the multicast nor the broadcast search, but a device
// answers the source of any request it gets: a unicast request to each address of
// another subnet finds the devices there.

// The most addresses all targets together may hold: a /16, about 33 s at the
// default rate.
inline constexpr uint64_t kMaxSearchTargets = 65536;
// The shortest CIDR prefix a target may name.
inline constexpr int kMinTargetPrefix = 16;
// The rate of the targeted requests is the setting TargetRate (kDefaultTargetRate).

// A block of consecutive addresses, both ends included.
struct AddressRange {
    uint32_t first = 0;
    uint32_t last = 0;

    uint64_t Count() const { return uint64_t{last} - first + 1; }
    bool operator==(const AddressRange&) const = default;
};

// One target as typed: an address, a CIDR block /16 to /32 or a range A-B (A not
// above B). Blanks around the parts are allowed. Nothing when the text is none of them.
std::optional<AddressRange> ParseTargetSpec(std::string_view spec);

enum class TargetListFault {
    kNone,
    kBadSpec,  // one entry is no address, block or range
    kTooMany,  // more than kMaxSearchTargets addresses in all
    kNoDevice, // one entry touches addresses no device can hold (CheckDeviceTarget)
};

// Every target address of a search, each once: sorted ranges that neither overlap
// nor touch.
struct TargetList {
    std::vector<AddressRange> ranges;
    TargetListFault fault = TargetListFault::kNone;
    std::string badSpec; // the entry refused for kBadSpec or kNoDevice
    uint32_t noDevice = 0; // for kNoDevice: its lowest address that no device can hold
    uint64_t count = 0;  // the distinct addresses named, also when there are too many

    bool Empty() const { return ranges.empty(); }
    bool Contains(uint32_t address) const;
    // The `index`-th address in ascending order; index below count.
    uint32_t At(uint64_t index) const;
};

// Reads the entries (each may itself be a comma list, as the setting is) into one
// list. Entries that name the same address count it once. An entry that reaches
// into 0.0.0.0/8, 224.0.0.0/4, 240.0.0.0/4 or 255.255.255.255 is refused as a
// device address there would be: a unicast search to them is no search of devices.
// On a fault the ranges are left empty.
TargetList ParseTargetList(const std::vector<std::string>& entries);

// Adds single addresses to a list without a fault (no bound is applied: they are
// few, like the new addresses of a batch).
void AddTargetAddresses(TargetList& list, const std::vector<uint32_t>& addresses);

// What is wrong with the list, in the language in use; empty when nothing is.
std::string TargetListMessage(const TargetList& list);

// Paces datagrams at `rate` per second, one slot after another. A sender that woke
// late may catch up at most `burst` slots at once, so that no second holds more
// than the rate and that burst: a tenth of a second's worth would already be 10 %.
class SendPacer {
public:
    using Clock = std::chrono::steady_clock;

    SendPacer(uint32_t rate, Clock::time_point start);

    // Whether a datagram may leave at `now`.
    bool MaySend(Clock::time_point now) const { return now >= m_next; }
    // When the next one may leave.
    Clock::time_point NextSend() const { return m_next; }
    // A datagram left at `now`.
    void Sent(Clock::time_point now);

    uint32_t Burst() const { return m_burst; }

private:
    std::chrono::nanoseconds m_interval;
    uint32_t m_burst;
    Clock::time_point m_next;
};

bool OnLocalSubnet(uint32_t address, const std::vector<LocalSubnet>& subnets);

// Which request a reply came through: a targeted one when the local search was
// left out, or when its sender is a target that the local search could not reach
// (no local subnet holds it); else the local search, as every reply without targets.
ReplyVia ClassifyReplyVia(uint32_t from, const TargetList& targets, const std::vector<LocalSubnet>& subnets,
                          bool localSearch);

} // namespace trelvik
