// 搜索其他网段…: devices behind a router, searched by unicast to each target address.
#include "ui/qt/search_targets_dialog.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/search_setup.h"

namespace trelvik {

bool CTrelvikDlg::SetSearchTargets(const std::string& text)
{
    TargetList list = ParseTargetList({text});
    if (list.fault != TargetListFault::kNone)
        return false;
    if (!m_settingsFile.empty() && !SaveSettingText("SearchTargets", text, m_settingsFile))
        return false;
    m_settings.searchTargets = text;
    // A search still sending to the old targets ends here; the next 搜索 uses the new ones.
    m_searchRounds->SetTargetPlan(TargetPlanOf(std::move(list), m_settings));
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
