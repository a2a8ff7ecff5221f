#pragma once
// 搜索其他网段…, decided once for every window: what its window says while the user
// types and what 确定 does with the list. The list is checked as trelvik-cli checks
// --target; an empty list ends the targeted search.
#include "discovery/search_rounds.h"
#include "discovery/search_targets.h"
#include "platform/settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace trelvik {

// The explanation above the field, in the chosen language.
std::string SearchTargetsHint();

// Under the field while the user types: how many addresses the list names, or
// nothing while it does not read.
std::string SearchTargetsCountLine(std::string_view typed);

// What 确定 came to: the plan the searches use from now on, or why the window stays
// open with what was typed, so that it can be put right.
struct SearchTargetsOutcome {
    std::optional<SearchTargetPlan> plan;
    std::string fault;
};

// Checks `typed` (blanks around it dropped) and keeps it as the setting SearchTargets:
// in `settings`, and in the settings file `file` unless that is empty (a window
// started with settings of its own keeps them for this run alone). Nothing is kept
// when the list is refused or the file could not be written.
SearchTargetsOutcome AcceptSearchTargets(std::string_view typed, Settings& settings, const std::string& file);

} // namespace trelvik
