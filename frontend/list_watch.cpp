#include "frontend/list_watch.h"

#include <unordered_set>

namespace trelvik {

void ListWatch::Reset()
{
    m_merging = false;
    m_roundOpen = false;
    m_presence.Clear();
}

std::vector<RowShade> ListWatch::StartAutomaticSearch(const std::vector<std::string>& rows)
{
    if (!m_roundOpen) {
        m_presence.StartRound();
        for (const std::string& identity : rows)
            m_presence.Answered(identity);
    }
    std::vector<std::string> goneNow = m_presence.EndRound();
    std::unordered_set<std::string> gone(goneNow.begin(), goneNow.end());
    std::vector<RowShade> shades;
    shades.reserve(rows.size());
    // A second row of one MAC (a plain search may list a device under two addresses)
    // follows its device too.
    for (const std::string& identity : rows)
        shades.push_back(gone.contains(identity)            ? RowShade::kGrey
                         : m_presence.HasAnswered(identity) ? RowShade::kNormal
                                                            : RowShade::kAsBefore);
    for (const std::string& identity : goneNow)
        m_presence.Forget(identity);
    m_presence.StartRound();
    m_roundOpen = true;
    m_merging = true;
    return shades;
}

MergeAction ListWatch::Merge(const DeviceRecord& record, int row, bool rowIsOnvif)
{
    if (row < 0)
        return MergeAction::kAddRow;
    m_presence.Answered(record.Identity());
    // A family reply takes over the row of an ONVIF camera of its MAC; a camera's
    // match leaves a family row's texts as they are.
    return record.IsOnvif() && !rowIsOnvif ? MergeAction::kUndimRow : MergeAction::kUpdateRow;
}

std::vector<int> ChangedColumns(const std::vector<std::string>& shown, const DeviceRecord& record)
{
    std::vector<int> changed;
    for (int c = 0; c < kDeviceColumnCount; ++c) {
        if (c == kColIndex)
            continue;
        const std::string& text = record.texts[static_cast<std::size_t>(c)];
        if (static_cast<std::size_t>(c) >= shown.size() || shown[static_cast<std::size_t>(c)] != text)
            changed.push_back(c);
    }
    return changed;
}

} // namespace trelvik
