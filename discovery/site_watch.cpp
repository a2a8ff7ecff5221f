/*
 * Turns the row lists of repeated searches into found, changed and gone events. Heard notes known
 * devices that answered unlisted, and the next Update uses up those notes together with its rows.
 * The last listed row and the misses are kept under the same identity, so both must be dropped
 * together.
 */
#include "discovery/site_watch.h"

#include <algorithm>
#include <unordered_set>

namespace trelvik {

void SiteWatch::Heard(const std::string& mac)
{
    if (m_known.contains(mac))
        m_heard.insert(mac);
}

const char* SiteEventName(SiteEvent event)
{
    switch (event) {
    case SiteEvent::kFound:
        return "found";
    case SiteEvent::kChanged:
        return "changed";
    case SiteEvent::kGone:
        break;
    }
    return "gone";
}

bool ReportedFieldsDiffer(const DeviceRecord& a, const DeviceRecord& b)
{
    for (int column = 0; column < kDeviceColumnCount; ++column)
        if (column != kColIndex && a.texts[column] != b.texts[column])
            return true;
    return a.dwDeviceInfo != b.dwDeviceInfo;
}

std::vector<SiteChange> SiteWatch::Update(const std::vector<DeviceRecord>& rows)
{
    std::vector<SiteChange> changes;
    std::unordered_set<std::string> listed; // of this search: the first row stands for the device
    m_presence.StartRound();
    for (const DeviceRecord& row : rows) {
        std::string identity = WatchIdentity(row);
        if (!listed.insert(identity).second)
            continue;
        // Has to come before try_emplace, which may move `identity` away.
        m_presence.Answered(identity);
        auto [it, isNew] = m_known.try_emplace(std::move(identity));
        KnownDevice& device = it->second;
        if (isNew) {
            device = {row, m_nextFoundOrder++};
            changes.push_back({SiteEvent::kFound, row});
            continue;
        }
        if (ReportedFieldsDiffer(device.row, row))
            changes.push_back({SiteEvent::kChanged, row});
        // Stored even without an event: a row number that went from 3 to 5 is then current in a
        // later gone event.
        device.row = row;
    }
    // Answered, not listed: present, with its row as last listed, and no change to report.
    for (const std::string& mac : m_heard)
        if (!listed.contains(mac))
            m_presence.AnsweredIfKnown(mac);
    // A note counts for one search; kept longer, it would hide the next miss.
    m_heard.clear();

    std::vector<std::string> goneMacs = m_presence.EndRound();
    // The sort looks up m_known, so it must finish before the loop below erases entries.
    std::sort(goneMacs.begin(), goneMacs.end(), [this](const std::string& a, const std::string& b) {
        return m_known.at(a).foundOrder < m_known.at(b).foundOrder;
    });
    for (const std::string& mac : goneMacs) {
        changes.push_back({SiteEvent::kGone, std::move(m_known.at(mac).row)});
        m_known.erase(mac);
        m_presence.Forget(mac);
    }
    return changes;
}

} // namespace trelvik
