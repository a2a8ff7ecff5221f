/*
 * Merges the settings with what a command line gave into one search setup, an override standing in
 * for its whole setting. A target list at fault leaves the plan unset and puts the reason in the
 * setup instead.
 */
#include "discovery/search_setup.h"

#include "platform/local_interfaces.h"

#include <utility>

namespace trelvik {

SearchTargetPlan TargetPlanOf(TargetList targets, const Settings& settings)
{
    SearchTargetPlan plan;
    plan.targets = std::move(targets);
    plan.rate = static_cast<uint32_t>(settings.targetRate);
    return plan;
}

SearchSetup SearchSetupOf(const Settings& settings, const SearchOverrides& given)
{
    SearchSetup setup;
    setup.interfaces = given.interfaces.empty() ? ParseInterfaceList(settings.interfaces) : given.interfaces;
    TargetList targets = ParseTargetList(given.targets.empty() ? std::vector<std::string>{settings.searchTargets}
                                                               : given.targets);
    if (targets.fault != TargetListFault::kNone) {
        setup.targetsFault = TargetListMessage(targets);
    } else {
        setup.plan = TargetPlanOf(std::move(targets), settings);
        // TargetPlanOf fills in only the targets and the rate, so the local search is decided
        // here.
        setup.plan->local = !given.noLocal;
    }
    // Protocols given here leave the setting unread, so a bad name in it does not raise
    // protocolsUnknown.
    if (given.protocols) {
        setup.protocols = *given.protocols;
    } else {
        std::optional<SearchProtocols> set = ParseSearchProtocols(settings.protocols);
        setup.protocolsUnknown = !set;
        setup.protocols = set.value_or(SearchProtocols{});
    }
    setup.maxDevices = settings.maxDevices;
    return setup;
}

} // namespace trelvik
