#pragma once
// 添加文件 and 升级 of the native dialog: the package from the system's open dialog,
// the transfers on a worker through the core's upgrade loop, their progress drawn
// over the path field, and a close during the transfers that offers to cancel them.
#include "discovery/device_record.h"
#include "frontend/command_targets.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "upgrade/upgrade_batch.h"
#include "ui/win32/window_mailbox.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::win {

// The progress bar laid over the path field while the package is sent.
inline constexpr int kUpgradeProgressId = 0x7A01;

// What the worker tells the window: a device's progress, or the end of the run.
struct UpgradeNews {
    enum class Kind { kProgress, kFinished } kind = Kind::kProgress;
    std::size_t device = 0;
    std::uint64_t sent = 0;
    std::uint64_t total = 0;
    std::vector<int> results; // kFinished: each device's, in the targets' order
};

class UpgradeCommand {
public:
    // `close` ends the dialog: a close asked for during the transfers comes once
    // their outcome has been read.
    // The worker's news goes through `mail`, the dialog's, which outlives this.
    UpgradeCommand(HWND window, WindowMailbox& mail, const Settings& settings, const CodePageConverter& codec,
                   std::function<void()> close);
    ~UpgradeCommand();
    UpgradeCommand(const UpgradeCommand&) = delete;
    UpgradeCommand& operator=(const UpgradeCommand&) = delete;

    // A row click put the row's address into 原IP.
    void RowPicked(const DeviceRecord& row);
    void OnAddFile();
    // `rows`: the selected rows from the top; `origIpShown`: 原IP as the field holds it now.
    void OnUpgrade(const std::vector<DeviceRecord>& rows, uint32_t origIpShown);
    void OnNews(UpgradeNews news);

    // From the start message to the outcome's end: every other command rests.
    bool Running() const { return m_running; }
    // Whether the command of control (or key) `id` does nothing now.
    bool Rests(int id) const;
    // A close asked for now: true when it has to wait; the user may cancel the transfers.
    bool DeferClose();

private:
    void Rest(bool rest);
    void Start(std::vector<UpgradeTarget> targets);
    void ShowProgress(std::size_t device, std::uint64_t sent, std::uint64_t total);
    void Finish(std::vector<int> results);
    int Message(std::string_view text, UINT flags);
    HWND ProgressBar();

    HWND m_window;
    WindowMailbox& m_mail;
    Settings m_settings;
    const CodePageConverter& m_codec; // the dialog's, which outlives this
    std::function<void()> m_close;
    std::string m_package; // the chosen path in the device code page; empty: none chosen
    OrigIpField m_orig;
    std::vector<UpgradeTarget> m_targets;
    std::vector<HWND> m_rested;
    HWND m_focus = nullptr;
    HWND m_progress = nullptr;
    bool m_running = false;
    bool m_transferring = false;
    bool m_showingOutcome = false;
    bool m_closeAfter = false;
    std::jthread m_worker;
};

} // namespace trelvik::win
