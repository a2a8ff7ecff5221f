// 搜索其他网段…: devices behind a router, searched by unicast to each target address.
#include "ui/qt/search_targets_dialog.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "frontend/search_targets_flow.h"

namespace trelvik {

std::string CTrelvikDlg::SetSearchTargets(const std::string& text)
{
    SearchTargetsOutcome outcome = AcceptSearchTargets(text, m_settings, m_settingsFile);
    if (!outcome.plan)
        return outcome.fault;
    // A search still sending to the old targets ends here; the next 搜索 uses the new ones.
    m_searchRounds->SetTargetPlan(std::move(*outcome.plan));
    UpdateCountLine();
    return {};
}

void CTrelvikDlg::OpenSearchTargetsDialog()
{
    auto* dialog = new SearchTargetsDialog(
        m_settings.searchTargets,
        [self = QPointer<CTrelvikDlg>(this)](const std::string& typed) {
            return self && !self->HasShutDown() ? self->SetSearchTargets(typed) : std::string();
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
