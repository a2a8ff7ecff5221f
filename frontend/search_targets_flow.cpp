#include "frontend/search_targets_flow.h"

#include "discovery/search_setup.h"
#include "platform/language.h"
#include "platform/text_forms.h"

#include <utility>

namespace trelvik {

std::string SearchTargetsHint()
{
    return FillText(Tr("路由器另一侧的设备：逐个地址单播搜索。用逗号分隔地址、/16 到 /32 的网段或地址范围 A-B，"
                       "共最多 %1 个地址；留空则只搜索本地网段。"),
                    {std::to_string(kMaxSearchTargets)});
}

std::string SearchTargetsCountLine(std::string_view typed)
{
    TargetList list = ParseTargetList({std::string(typed)});
    if (list.fault != TargetListFault::kNone)
        return {};
    return FillText(Tr("共 %1 个地址"), {std::to_string(list.count)});
}

SearchTargetsOutcome AcceptSearchTargets(std::string_view typed, Settings& settings, const std::string& file)
{
    const std::string text(TrimmedBlanks(typed));
    SearchTargetsOutcome outcome;
    TargetList list = ParseTargetList({text});
    if (list.fault != TargetListFault::kNone) {
        outcome.fault = TargetListMessage(list);
        return outcome;
    }
    if (!file.empty() && !SaveSettingText("SearchTargets", text, file)) {
        outcome.fault = Tr("设置无法保存");
        return outcome;
    }
    settings.searchTargets = text;
    outcome.plan = TargetPlanOf(std::move(list), settings);
    return outcome;
}

} // namespace trelvik
