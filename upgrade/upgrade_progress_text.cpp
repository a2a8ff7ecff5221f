#include "upgrade/upgrade_progress_text.h"

#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_stream.h"

#include <algorithm>
#include <cstdio>

namespace trelvik {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

} // namespace

std::string SentOfTotalText(uint64_t sent, uint64_t total)
{
    if (total < kMiB)
        return std::to_string(sent / 1024) + " / " + std::to_string((total + 1023) / 1024) + " KB";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f MB", static_cast<double>(sent) / kMiB,
                  static_cast<double>(total) / kMiB);
    return text;
}

std::string UpgradeProgressText(std::string_view host, std::size_t device, std::size_t devices, uint64_t sent,
                                uint64_t total)
{
    std::string text;
    if (devices > 1)
        text = "(" + std::to_string(device + 1) + "/" + std::to_string(devices) + ") ";
    text += host;
    if (total != 0)
        text += "：" + SentOfTotalText(sent, total);
    return text;
}

std::string UpgradeOutcomeText(const std::vector<UpgradeOutcome>& outcomes)
{
    if (outcomes.size() == 1)
        return std::string(UpgradeResultMessage(outcomes.front().result));
    std::string text;
    for (const UpgradeOutcome& outcome : outcomes) {
        if (!text.empty())
            text += '\n';
        text += outcome.target.host + ":" + std::to_string(outcome.target.port) + "  " +
                std::string(UpgradeResultMessage(outcome.result));
    }
    return text;
}

bool EveryUpgradeAccepted(const std::vector<UpgradeOutcome>& outcomes)
{
    return std::all_of(outcomes.begin(), outcomes.end(),
                       [](const UpgradeOutcome& outcome) { return outcome.result == kUpgradeAccepted; });
}

} // namespace trelvik
