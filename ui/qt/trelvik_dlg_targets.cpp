// 搜索其他网段…: devices behind a router, searched by unicast to each target address.
#include "ui/qt/search_targets_dialog.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "platform/debug_trace.h"

namespace trelvik {

namespace {

SearchTargetPlan PlanOf(TargetList targets, const Settings& settings)
{
    SearchTargetPlan plan;
    plan.targets = std::move(targets);
    plan.rate = static_cast<uint32_t>(settings.targetRate);
    return plan;
}

} // namespace

void CTrelvikDlg::ApplySearchTargetsSetting()
{
    TargetList list = ParseTargetList({m_settings.searchTargets});
    if (list.fault != TargetListFault::kNone) {
        // The window opens all the same; the menu shows the list to put right.
        DebugTrace("SearchTargets ignored: %s", TargetListMessage(list).c_str());
        return;
    }
    m_searchRounds->SetTargetPlan(PlanOf(std::move(list), m_settings));
}

bool CTrelvikDlg::SetSearchTargets(const std::string& text)
{
    TargetList list = ParseTargetList({text});
    if (list.fault != TargetListFault::kNone)
        return false;
    if (!m_settingsFile.empty() && !SaveSettingText("SearchTargets", text, m_settingsFile))
        return false;
    m_settings.searchTargets = text;
    // A search still sending to the old targets ends here; the next 搜索 uses the new ones.
    m_searchRounds->SetTargetPlan(PlanOf(std::move(list), m_settings));
    UpdateCountLine();
    return true;
}

void CTrelvikDlg::OpenSearchTargetsDialog()
{
    auto* dialog = new SearchTargetsDialog(
        m_settings.searchTargets,
        [self = QPointer<CTrelvikDlg>(this)](const std::string& text, const TargetList&) {
            return self && !self->HasShutDown() && self->SetSearchTargets(text);
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

ReplyVia CTrelvikDlg::RowVia(int row) const
{
    const ListItemData* item = m_listDevice->GetItemData(row);
    if (!item)
        return ReplyVia::kLocal;
    const SearchTargetPlan& plan = m_searchRounds->TargetPlan();
    return ClassifyReplyVia(item->dwReplyFrom, plan.targets, m_searchSubnets, plan.local);
}

void CTrelvikDlg::StartSearchRounds()
{
    m_searchSubnets = m_transport->LocalSubnets();
    m_searchRounds->Start(kDefaultSearchWait);
}

} // namespace trelvik
