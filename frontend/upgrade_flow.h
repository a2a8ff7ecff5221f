#pragma once
// 升级 from the click to the outcome, decided once for every window: the start
// message, the transfers on a worker, their progress, the outcome, and every close
// that comes meanwhile (the user's, the host's) in every phase. A window only draws
// what this asks of it.
#include "frontend/command_targets.h"
#include "frontend/flow_window.h"
#include "upgrade/upgrade_batch.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

namespace trelvik {

// The progress bar's range: one step per mille of a device's package.
inline constexpr int kUpgradeProgressSteps = 1000;

// What the upgrade asks of the window it runs in; every call comes on the window thread.
class UpgradeWindow : public FlowWindow {
public:
    // Every other command rests (true) or wakes (false).
    virtual void RestCommands(bool rest) = 0;
    // The transfers' line and bar (0 to kUpgradeProgressSteps), shown from the first
    // call until EndProgress.
    virtual void ShowProgress(std::string_view line, int steps) = 0;
    virtual void EndProgress() = 0;
    // A device has its last byte: the state label beside the upgrade's caption goes.
    virtual void HideUpgradeState() = 0;
    // Ends the window.
    virtual void Close() = 0;
};

// Hands a call to the window thread, in order. Calls posted once the window is gone
// are dropped; until then none is lost (the run's end gives the window back).
using WindowPost = std::function<void(std::function<void()>)>;

// The transfers: the core's loop over the devices by default; tests hand their own.
// Gives each target's result, in order; once `stop` is asked, the rest are cancelled.
using UpgradeRunner =
    std::function<std::vector<int>(const std::vector<UpgradeTarget>&, UpgradeObserver&, std::stop_token)>;
UpgradeRunner DeviceUpgradeRunner(std::filesystem::path package, UpgradeRunOptions options);

enum class CloseSource {
    kUser, // the window's close: its button in the caption, Alt+F4, the taskbar
    kHost, // the host client's message
};

class UpgradeFlow {
public:
    enum class Phase {
        kIdle,
        kStartMessage, // the start message is open; nothing sent yet
        kTransferring,
        kOutcome, // the outcome is open
    };

    // `unshown` gets each device's outcome line when the window is destroyed before
    // it could show them (the transfers then run whole first).
    UpgradeFlow(UpgradeWindow& window, WindowPost post, std::function<void(std::string_view)> unshown = {});
    ~UpgradeFlow();
    UpgradeFlow(const UpgradeFlow&) = delete;
    UpgradeFlow& operator=(const UpgradeFlow&) = delete;

    // 升级, with the devices the rows and 原IP chose. Returns once the run has started
    // (or was refused, or cancelled before anything was sent).
    void Start(UpgradeTargetsChoice choice, UpgradeRunner runner);
    // A close asked for: true when the window closes now. Otherwise the flow closes it
    // itself once the outcome has been read, or the user chose to keep it open.
    bool OnClose(CloseSource source);

    Phase CurrentPhase() const { return m_phase; }
    // From the start message until the outcome has been read: no other command runs.
    bool Running() const { return m_phase != Phase::kIdle; }

private:
    void OnProgress(std::size_t device, std::uint64_t sent, std::uint64_t total);
    void OnFinished(std::vector<int> results);
    void Finish(std::vector<int> results);

    UpgradeWindow& m_window;
    WindowPost m_post;
    std::function<void(std::string_view)> m_unshown;
    Phase m_phase = Phase::kIdle;
    std::vector<UpgradeTarget> m_targets;
    bool m_asking = false;       // the cancel question is open
    bool m_closeAfter = false;   // a close waits for the outcome
    bool m_cancelStart = false;  // the user cancelled before anything was sent
    std::optional<std::vector<int>> m_heldResults; // the end, come while the question was open
    std::vector<int> m_workerResults;              // written by the worker before its end; read after the join
    std::jthread m_worker;
};

} // namespace trelvik
