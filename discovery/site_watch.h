#pragma once

#include "discovery/device_record.h"
#include "discovery/presence_rounds.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trelvik {

enum class SiteEvent { kFound, kChanged, kGone };

// "found", "changed", "gone": the words a front end prints for an event.
const char* SiteEventName(SiteEvent event);

// What one search changed about one device. For a device gone, the row is the one
// last listed for it.
struct SiteChange {
    SiteEvent event;
    DeviceRecord row;
};

// Whether two rows of one device differ in a field the device reports. The row
// number and the reply's sender belong to the search, not to the device.
bool ReportedFieldsDiffer(const DeviceRecord& a, const DeviceRecord& b);

// Follows a site over repeated searches. Devices are known by WatchIdentity: a
// camera's match from another address is a device of its own, never a change of
// the camera's row. A device
// is found when it first answers, changed when a field it reports differs from
// the row last listed for it, and gone once it missed `missesUntilGone` searches
// in a row; one that answers after it was gone is found again. One device that
// misses a search or two and answers unchanged makes no event.
class SiteWatch {
public:
    static constexpr int kMissesUntilGone = PresenceRounds::kDefaultMissesToGone;

    explicit SiteWatch(int missesUntilGone = kMissesUntilGone) : m_presence(missesUntilGone) {}

    // Takes the rows of one complete search in list order and returns what changed:
    // found and changed in the order of `rows`, then gone in the order the devices
    // were found. When rows share a MAC, the first one stands for the device.
    // A device that answered the search under way but was not listed (the row bound
    // kept it out) misses nothing: `Update` counts it as present. Only devices known
    // from earlier searches are noted, so the note stays within Known().
    std::vector<SiteChange> Update(const std::vector<DeviceRecord>& rows);
    // A device (its WatchIdentity) answered this search but the row bound kept it out.
    void Heard(const std::string& identity);

    // Devices listed in one of the last searches and not yet gone.
    std::size_t Known() const { return m_known.size(); }

private:
    struct KnownDevice {
        DeviceRecord row;
        uint64_t foundOrder = 0;
    };

    PresenceRounds m_presence; // the misses; a device gone is forgotten here and there
    uint64_t m_nextFoundOrder = 0;
    std::unordered_map<std::string, KnownDevice> m_known;
    std::unordered_set<std::string> m_heard; // known MACs that answered this search unlisted
};

} // namespace trelvik
