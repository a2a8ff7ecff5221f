#include "frontend/upgrade_flow.h"

#include "platform/debug_trace.h"
#include "platform/language.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_progress_text.h"
#include "upgrade/upgrade_stream.h"

#include <string>
#include <system_error>
#include <utility>

namespace trelvik {

namespace {

int StepsOf(std::uint64_t sent, std::uint64_t total)
{
    return total == 0 ? 0 : static_cast<int>(sent * kUpgradeProgressSteps / total);
}

// Hands the worker's news to the window thread: a device's progress only when its
// bar would move, so that a fast transfer does not flood the window.
class PostingObserver final : public UpgradeObserver {
public:
    PostingObserver(WindowPost post, std::function<void(std::size_t, std::uint64_t, std::uint64_t)> progress,
                    std::size_t devices)
        : m_post(std::move(post)), m_progress(std::move(progress)), m_shown(devices, -1)
    {
    }

    void OnUpgradeStart(std::size_t device) override { Post(device, 0, 0); }
    void OnUpgradeProgress(std::size_t device, std::uint64_t sent, std::uint64_t total) override
    {
        // Each device's element is touched by the one thread that sends to it.
        int step = StepsOf(sent, total);
        if (step == m_shown[device])
            return;
        m_shown[device] = step;
        Post(device, sent, total);
    }

private:
    void Post(std::size_t device, std::uint64_t sent, std::uint64_t total)
    {
        m_post([progress = m_progress, device, sent, total] { progress(device, sent, total); });
    }

    WindowPost m_post;
    std::function<void(std::size_t, std::uint64_t, std::uint64_t)> m_progress;
    std::vector<int> m_shown;
};

std::string OutcomeLine(const UpgradeTarget& target, int result)
{
    return "upgrade " + target.host + ":" + std::to_string(target.port) + ": " +
           std::string(UpgradeResultMessage(result)) + " (" + UpgradeResultDetail(result) + ")";
}

} // namespace

UpgradeRunner DeviceUpgradeRunner(std::filesystem::path package, UpgradeRunOptions options)
{
    return [package = std::move(package), options](const std::vector<UpgradeTarget>& targets,
                                                   UpgradeObserver& observer, std::stop_token stop) {
        return UpgradeDevices(targets, package, options, observer, std::move(stop));
    };
}

UpgradeFlow::UpgradeFlow(UpgradeWindow& window, WindowPost post, std::function<void(std::string_view)> unshown)
    : m_window(window), m_post(std::move(post)), m_unshown(std::move(unshown))
{
}

UpgradeFlow::~UpgradeFlow()
{
    // Gone with transfers under way: they run whole (a device cut mid-write is worse
    // off than one written to the end), and their outcome goes where it still can.
    if (!m_worker.joinable())
        return;
    m_worker.join();
    if (m_phase == Phase::kIdle || m_phase == Phase::kOutcome)
        return;
    for (std::size_t i = 0; i < m_targets.size() && i < m_workerResults.size(); ++i) {
        if (m_unshown)
            m_unshown(OutcomeLine(m_targets[i], m_workerResults[i]));
    }
}

void UpgradeFlow::Start(UpgradeTargetsChoice choice, UpgradeRunner runner)
{
    if (m_phase != Phase::kIdle)
        return;
    if (!choice.refusal.empty()) {
        m_window.ShowMessage(choice.refusal, UpgradeWindow::Tone::kWarning);
        return;
    }
    m_targets = std::move(choice.targets);
    m_phase = Phase::kStartMessage;
    m_cancelStart = false;
    m_window.RestCommands(true);
    m_window.ShowMessage(Tr(kUpgradeStartMessage), UpgradeWindow::Tone::kInformation);
    if (m_cancelStart) {
        // The user chose to close before anything went out: nothing is sent.
        m_phase = Phase::kIdle;
        m_window.RestCommands(false);
        m_closeAfter = false;
        m_window.Close();
        return;
    }
    m_phase = Phase::kTransferring;
    m_window.ShowProgress("", 0);
    auto progress = [this](std::size_t device, std::uint64_t sent, std::uint64_t total) {
        OnProgress(device, sent, total);
    };
    try {
        m_worker = std::jthread([this, runner = std::move(runner), targets = m_targets,
                                 progress](std::stop_token stop) {
            PostingObserver observer(m_post, progress, targets.size());
            m_workerResults = runner(targets, observer, stop);
            m_workerResults.resize(targets.size(), kUpgradeCancelled);
            m_post([this, results = m_workerResults]() mutable { OnFinished(std::move(results)); });
        });
    } catch (const std::system_error& error) {
        DebugTrace("upgrade thread not started: %s", error.what());
        Finish(std::vector<int>(m_targets.size(), kUpgradeCancelled));
    }
}

void UpgradeFlow::OnProgress(std::size_t device, std::uint64_t sent, std::uint64_t total)
{
    if (m_phase != Phase::kTransferring || device >= m_targets.size())
        return;
    m_window.ShowProgress(UpgradeProgressText(m_targets[device].host, device, m_targets.size(), sent, total),
                          StepsOf(sent, total));
    if (total != 0 && sent == total)
        m_window.HideUpgradeState();
}

void UpgradeFlow::OnFinished(std::vector<int> results)
{
    if (m_worker.joinable())
        m_worker.join(); // its last act was to post this
    if (m_asking) {
        m_heldResults = std::move(results); // shown once the question is answered
        return;
    }
    Finish(std::move(results));
}

void UpgradeFlow::Finish(std::vector<int> results)
{
    m_phase = Phase::kOutcome;
    m_window.EndProgress();
    std::vector<UpgradeOutcome> outcomes;
    for (std::size_t i = 0; i < m_targets.size(); ++i) {
        int result = i < results.size() ? results[i] : kUpgradeCancelled;
        DebugTrace("upgrade %s:%d: %s\n", m_targets[i].host.c_str(), m_targets[i].port,
                   UpgradeResultDetail(result).c_str());
        outcomes.push_back({m_targets[i], result});
    }
    m_window.RestCommands(false);
    m_window.ShowMessage(UpgradeOutcomeText(outcomes), EveryUpgradeAccepted(outcomes)
                                                           ? UpgradeWindow::Tone::kInformation
                                                           : UpgradeWindow::Tone::kWarning);
    m_phase = Phase::kIdle;
    // A close asked for while the package went out comes now.
    if (std::exchange(m_closeAfter, false))
        m_window.Close();
}

bool UpgradeFlow::OnClose(CloseSource source)
{
    switch (m_phase) {
    case Phase::kIdle:
        return true;
    case Phase::kOutcome:
        m_closeAfter = true; // once the outcome has been read
        return false;
    case Phase::kStartMessage:
    case Phase::kTransferring:
        break;
    }
    // The host cannot answer a question: its close waits for the outcome, and the
    // transfers run whole.
    if (source == CloseSource::kHost) {
        m_closeAfter = true;
        return false;
    }
    if (m_closeAfter || m_asking)
        return false; // the close is on its way, or the question is already open
    m_asking = true;
    bool cancel = m_window.Ask(Tr("正在上传升级文件。取消升级并关闭窗口吗？"), UpgradeWindow::Tone::kQuestion);
    m_asking = false;
    if (cancel) {
        m_closeAfter = true;
        if (m_phase == Phase::kStartMessage)
            m_cancelStart = true;
        else
            m_worker.request_stop(); // the transfers are cut and report the cancellation
    }
    if (m_heldResults)
        Finish(*std::exchange(m_heldResults, std::nullopt));
    return false;
}

} // namespace trelvik
