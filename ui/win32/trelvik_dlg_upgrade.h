#pragma once
// 添加文件 and 升级 of the native dialog: the package from the system's open dialog,
// the transfers on a worker through the core's upgrade loop, their progress drawn
// over the path field, and a close during the transfers that offers to cancel them.
#include "discovery/device_record.h"
#include "frontend/command_targets.h"
#include "frontend/upgrade_flow.h"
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

// 添加文件 and 升级's window: the package from the system's open dialog, the flow's
// messages, its progress drawn over the path field.
class UpgradeCommand final : public UpgradeWindow {
public:
    // `close` ends the dialog. The worker's news goes through `mail`, the dialog's,
    // which outlives this.
    UpgradeCommand(HWND window, WindowMailbox& mail, const Settings& settings, const CodePageConverter& codec,
                   std::function<void()> close);
    ~UpgradeCommand() override;
    UpgradeCommand(const UpgradeCommand&) = delete;
    UpgradeCommand& operator=(const UpgradeCommand&) = delete;

    void OnAddFile();
    // `rows`: the selected rows from the top; `orig`: 原IP as the form last took it in.
    void OnUpgrade(const std::vector<DeviceRecord>& rows, const OrigIpField& orig);

    // From the start message to the outcome's end: every other command rests.
    bool Running() const { return m_flow && m_flow->Running(); }
    // Whether the command of control (or key) `id` does nothing now.
    bool Rests(int id) const;
    // A close asked for now: true when it has to wait.
    bool DeferClose(CloseSource source) { return m_flow && !m_flow->OnClose(source); }

    // What the flow asks of the window.
    void ShowMessage(std::string_view text, Tone tone) override;
    bool Ask(std::string_view question, Tone tone) override;
    void RestCommands(bool rest) override;
    void ShowProgress(std::string_view line, int steps) override;
    void EndProgress() override;
    void HideUpgradeState() override;
    void Close() override { m_close(); }

private:
    HWND ProgressBar();

    HWND m_window;
    Settings m_settings;
    const CodePageConverter& m_codec; // the dialog's, which outlives this
    std::function<void()> m_close;
    std::string m_package; // the chosen path in the device code page; empty: none chosen
    std::vector<HWND> m_rested;
    HWND m_focus = nullptr;
    HWND m_progress = nullptr;
    std::unique_ptr<UpgradeFlow> m_flow; // last: gone first, with its worker joined
};

} // namespace trelvik::win
