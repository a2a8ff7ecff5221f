#include "discovery/site_watch.h"

#include <algorithm>

namespace trelvik {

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
    ++m_searches;
    for (const DeviceRecord& row : rows) {
        auto [it, isNew] = m_known.try_emplace(row.Mac());
        KnownDevice& device = it->second;
        if (isNew) {
            device = {row, m_nextFoundOrder++, m_searches, 0};
            changes.push_back({SiteEvent::kFound, row});
            continue;
        }
        if (device.lastSearch == m_searches)
            continue;
        if (ReportedFieldsDiffer(device.row, row))
            changes.push_back({SiteEvent::kChanged, row});
        device.row = row;
        device.lastSearch = m_searches;
        device.misses = 0;
    }

    std::vector<const KnownDevice*> gone;
    for (auto& [mac, device] : m_known)
        if (device.lastSearch != m_searches && ++device.misses >= m_missesUntilGone)
            gone.push_back(&device);
    std::sort(gone.begin(), gone.end(),
              [](const KnownDevice* a, const KnownDevice* b) { return a->foundOrder < b->foundOrder; });
    for (const KnownDevice* device : gone)
        changes.push_back({SiteEvent::kGone, device->row});
    std::erase_if(m_known, [this](const auto& entry) { return entry.second.misses >= m_missesUntilGone; });
    return changes;
}

} // namespace trelvik
