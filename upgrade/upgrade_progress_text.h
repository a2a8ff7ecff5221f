#pragma once
// What a front end shows of an upgrade under way and of its outcome.
#include "upgrade/upgrade_batch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvik {

// "12 / 64 KB" below a mebibyte of package, "1.5 / 4.0 MB" from there on.
std::string SentOfTotalText(uint64_t sent, uint64_t total);

// The progress line of device `device` (from 0) of `devices`: its host, numbered
// "(2/5) " when there are several, then "：" and what was sent once the size is known
// (`total` 0: not yet).
std::string UpgradeProgressText(std::string_view host, std::size_t device, std::size_t devices, uint64_t sent,
                                uint64_t total);

// One device's outcome: its target and result code.
struct UpgradeOutcome {
    UpgradeTarget target;
    int result = 0;
};

// The outcome for the user: one device's message alone; for several, a line each,
// "host:port  message", in the order they were asked for.
std::string UpgradeOutcomeText(const std::vector<UpgradeOutcome>& outcomes);
// Whether every device took its package: the outcome is news, not a warning.
bool EveryUpgradeAccepted(const std::vector<UpgradeOutcome>& outcomes);

} // namespace trelvik
