#include "upgrade/upgrade_batch.h"

#include "platform/debug_trace.h"
#include "platform/decimal_text.h"
#include "platform/ipv4.h"
#include "upgrade/upgrade_stream.h"
#include "upgrade/upgrade_transfer.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace trelvik {

UpgradeTarget UpgradeTargetFromRow(std::string_view addressColumn, std::string_view portColumn)
{
    UpgradeTarget target{std::string(addressColumn), ReadLeadingInteger(portColumn), std::nullopt};
    if (!ParseIpv4Strict(addressColumn))
        target.refused = kUpgradeResolveFailed;
    return target;
}

namespace {

int UpgradeOne(const UpgradeTarget& target, const std::filesystem::path& package, const UpgradeTimeouts& timeouts,
               const UpgradeProgress& progress, std::stop_token stop)
{
    if (stop.stop_requested())
        return kUpgradeCancelled;
    if (target.refused)
        return *target.refused;
    return UploadUpgradePackageFile(target.host, target.port, package, timeouts, progress, stop);
}

} // namespace

std::vector<int> UpgradeDevices(std::span<const UpgradeTarget> targets, const std::filesystem::path& package,
                                const UpgradeRunOptions& options, UpgradeObserver& observer, std::stop_token stop)
{
    std::vector<int> results(targets.size(), kUpgradeCancelled);
    std::atomic<std::size_t> next{0};
    // Each worker takes the next device not yet taken until none is left or a
    // stop is asked for; each writes only its own devices' results.
    auto work = [&] {
        for (std::size_t i; !stop.stop_requested() && (i = next.fetch_add(1)) < targets.size();) {
            observer.OnUpgradeStart(i);
            int result = UpgradeOne(targets[i], package, options.timeouts,
                                    [&observer, i](std::uint64_t sent, std::uint64_t total) {
                                        observer.OnUpgradeProgress(i, sent, total);
                                    },
                                    stop);
            results[i] = result;
            observer.OnUpgradeResult(i, result);
        }
    };
    std::size_t workers = std::clamp<std::size_t>(options.parallel, 1, std::max<std::size_t>(targets.size(), 1));
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(workers - 1);
        for (std::size_t k = 1; k < workers; ++k) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error& error) {
                // Fewer at a time, never fewer devices: the workers there are take them all.
                DebugTrace("upgrade: worker %zu not started: %s", k, error.what());
                break;
            }
        }
        work();
    } // the helpers are joined here
    // The devices no worker took were stopped before their turn.
    for (std::size_t i = std::min(next.load(), targets.size()); i < targets.size(); ++i)
        observer.OnUpgradeResult(i, kUpgradeCancelled);
    return results;
}

} // namespace trelvik
