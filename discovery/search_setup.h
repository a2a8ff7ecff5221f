#pragma once
// How a search is set up, read from the settings once for the CLI and both
// windows: the interfaces, the targets beyond the local subnets, the protocols and
// the bound; a command line may give any of the first three instead.
#include "discovery/search_session.h"
#include "discovery/search_targets.h"
#include "platform/settings.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

// What a command line gives in place of the settings; what it leaves empty comes from them.
struct SearchOverrides {
    std::vector<std::string> interfaces;
    std::vector<std::string> targets;
    std::optional<SearchProtocols> protocols;
    bool noLocal = false; // the targets alone, without the local subnets' search
};

struct SearchSetup {
    std::vector<std::string> interfaces;  // the names and addresses searched from; empty: all
    std::optional<SearchTargetPlan> plan; // none: the target list is at fault
    std::string targetsFault;             // why; empty when the list reads
    SearchProtocols protocols;            // an unknown name in the setting searches with both, as an empty one does
    bool protocolsUnknown = false;        // the setting Protocols named one that does not exist
    std::size_t maxDevices = 0;
};

// A window opens whatever the setup's faults (it ignores a faulty target list and
// says so); a command refuses them.
SearchSetup SearchSetupOf(const Settings& settings, const SearchOverrides& given = {});

// The plan of `targets` at the settings' rate.
SearchTargetPlan TargetPlanOf(TargetList targets, const Settings& settings);

} // namespace trelvik
