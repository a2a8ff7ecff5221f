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

MergeStep ListWatch::Merge(const DeviceRecord& record, const ListedRowOf& rowOf)
{
    const std::string own = WatchIdentity(record);
    if (!record.IsOnvif()) {
        if (ListedRow listed = rowOf(own); listed.row >= 0) {
            m_presence.Answered(own);
            return {MergeAction::kUpdateRow, listed.row};
        }
        // The camera's row its own address listed with this MAC: the device speaks
        // the family's protocol after all, and the row becomes a family row.
        const std::string camera = WatchIdentity(true, record.Mac(), record.replyFrom);
        if (ListedRow listed = rowOf(camera); listed.row >= 0 && listed.onvif) {
            m_presence.Forget(camera);
            m_presence.Answered(own);
            return {MergeAction::kUpdateRow, listed.row};
        }
        return {MergeAction::kAddRow, -1};
    }
    if (!record.Mac().empty()) {
        // A family row stands for the camera only where its reply came from the match's sender.
        ListedRow family = rowOf(record.Mac());
        if (family.row >= 0 && !family.onvif && family.replyFrom == record.replyFrom) {
            m_presence.Answered(record.Mac());
            return {MergeAction::kUndimRow, family.row};
        }
    }
    if (ListedRow listed = rowOf(own); listed.row >= 0 && listed.onvif) {
        m_presence.Answered(own);
        return {MergeAction::kUpdateRow, listed.row};
    }
    return {MergeAction::kAddRow, -1};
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
