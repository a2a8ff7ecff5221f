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

SearchSetup SearchSetupOf(const Settings& settings)
{
    SearchSetup setup;
    setup.interfaces = ParseInterfaceList(settings.interfaces);
    TargetList targets = ParseTargetList({settings.searchTargets});
    if (targets.fault != TargetListFault::kNone)
        setup.targetsFault = TargetListMessage(targets); // the window opens all the same
    else
        setup.plan = TargetPlanOf(std::move(targets), settings);
    setup.protocols = ParseSearchProtocols(settings.protocols).value_or(SearchProtocols{});
    setup.maxDevices = settings.maxDevices;
    return setup;
}

} // namespace trelvik
