#pragma once
// The device list under automatic searching: a reply updates its device's row in
// place rather than listing it again, rows of devices that stopped answering turn
// grey, and what is remembered stays within the listed rows.
#include "discovery/device_record.h"
#include "discovery/presence_rounds.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvik {

// How a row is drawn after an automatic search.
enum class RowShade {
    kAsBefore, // the device neither answered nor went missing long enough
    kGrey,     // gone: it missed the last searches
    kNormal,   // it answered this search
};

// What a reply does to the list during automatic searching.
enum class MergeAction {
    kAddRow,    // a device no row lists: listed under the list's rules (the row bound)
    kUpdateRow, // the row takes the reply's texts in place, keeps its number and place
    kUndimRow,  // the row only turns normal: a family row stands for an ONVIF camera of its MAC
};

// Whether an automatic search starts at its tick: not while an upgrade runs (it is
// modal, as with Enter) nor while the last search still sends to its targets (a long
// target list outlasts the interval: starting over would never reach its end).
constexpr bool AutomaticSearchStarts(bool upgradeRunning, bool targetsStillSending)
{
    return !upgradeRunning && !targetsStillSending;
}

// A listed row as the watch asks after it: where it is, whether WS-Discovery alone
// found it, and the address its reply came from.
struct ListedRow {
    int row = -1; // -1: no row
    bool onvif = false;
    uint32_t replyFrom = 0;
};

// The top row the list holds under a watch identity (WatchIdentity of its record).
using ListedRowOf = std::function<ListedRow(const std::string& watchIdentity)>;

// What Merge decided, and on which row (-1 for kAddRow).
struct MergeStep {
    MergeAction action = MergeAction::kAddRow;
    int row = -1;
};

// Rows are known by watch identity (WatchIdentity: the MAC of a family row; an
// ONVIF row's MAC or endpoint with the address its match came from).
class ListWatch {
public:
    explicit ListWatch(int missesToGone = PresenceRounds::kDefaultMissesToGone) : m_presence(missesToGone) {}

    // Since the first automatic search: replies update rows rather than list them again.
    bool Merging() const { return m_merging; }

    // A plain search: every device forgotten, the list starts afresh.
    void Reset();

    // An automatic search starts; `rows` are the identities of the list's rows in
    // list order. The first one takes the rows listed so far as having answered the
    // search that listed them. Ends the search before: returns how to shade each row
    // (every row of a gone device grey; every row of a device that answered normal)
    // and forgets the devices gone now, as the CLI's watch forgets them.
    std::vector<RowShade> StartAutomaticSearch(const std::vector<std::string>& rows);

    // A reply of a listed type during automatic searching; `rowOf` finds the list's
    // rows. A family reply updates its MAC's family row, else takes over the ONVIF
    // row its own sender listed with its MAC. A ProbeMatch only undims the family row
    // of its MAC whose reply came from the match's sender, else updates the ONVIF row
    // its sender listed. Anything else adds a row: no reply rewrites or keeps alive a
    // row another address listed. A device with a row answered this search; a new
    // one is remembered only once it is listed (Listed), so that made-up devices past
    // the row bound leave nothing behind.
    MergeStep Merge(const DeviceRecord& record, const ListedRowOf& rowOf);
    // The reply that Merge sent to kAddRow made a row.
    void Listed(const DeviceRecord& record) { m_presence.Answered(WatchIdentity(record)); }

    // Devices remembered: at most the listed rows.
    std::size_t Remembered() const { return m_presence.Size(); }

private:
    PresenceRounds m_presence;
    bool m_merging = false;
    bool m_roundOpen = false;
};

// The columns of a listed row (`shown`, its texts) that `record` changes; the row
// number is the list's, never the reply's.
std::vector<int> ChangedColumns(const std::vector<std::string>& shown, const DeviceRecord& record);

} // namespace trelvik
