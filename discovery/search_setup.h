#pragma once
// How a window searches, read from the settings once for both windows: the
// interfaces, the targets beyond the local subnets, the protocols and the bound.
#include "discovery/search_session.h"
#include "discovery/search_targets.h"
#include "platform/settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

struct SearchSetup {
    std::vector<std::string> interfaces;  // the Interfaces setting's names and addresses; empty: all
    std::optional<SearchTargetPlan> plan; // none: the SearchTargets setting is at fault and ignored
    std::string targetsFault;             // why it was ignored; empty when it was not
    SearchProtocols protocols;            // an unknown name searches with both, as an empty setting does
    std::size_t maxDevices = 0;
};

SearchSetup SearchSetupOf(const Settings& settings);

// The plan of `targets` at the settings' rate.
SearchTargetPlan TargetPlanOf(TargetList targets, const Settings& settings);

} // namespace trelvik
