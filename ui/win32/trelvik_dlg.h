#pragma once

#include "discovery/device_record.h"
#include "discovery/search_session.h"
#include "frontend/command_targets.h"
#include "frontend/list_watch.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "web/device_commands.h"
#include "ui/win32/control_messages.h"
#include "ui/win32/dialog_skin.h"
#include "ui/win32/window_mailbox.h"

#include "frontend/list_sort.h"
#include "ui/win32/trelvik_dlg_upgrade.h"

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trelvik::win {

// What a search on the worker hands back to the window thread.
struct SearchOutcome {
    std::size_t sockets = 0;
    std::vector<DeviceRecord> rows;
    bool automatic = false; // 自动刷新's search: rows merge by MAC into the list
    DiscoveryLoss loss;
    uint64_t notListed = 0;
};

// Rows a search listed since its last batch: its rows from `first` on.
struct SearchRows {
    std::size_t first = 0;
    std::vector<DeviceRecord> rows;
};

// The workers' "look": what they hand over waits in the dialog's mailbox; the
// message carries nothing.
inline constexpr UINT kMailMessage = WM_APP + 1;

// Dialog template 102 as a native window: the window thread only shows things;
// the search waits on a worker and posts its outcome back.
class MainDialog {
public:
    explicit MainDialog(Settings settings);
    ~MainDialog();
    MainDialog(const MainDialog&) = delete;
    MainDialog& operator=(const MainDialog&) = delete;

    // Runs the dialog until it closes.
    INT_PTR Run(HINSTANCE instance);
    // Started by the host client (-Soft): the host's close is obeyed.
    void SetSoftMode(bool softMode) { m_softMode = softMode; }
    // Said once the window is up (an unreadable settings file); nothing when empty.
    void SayAtStart(std::string text) { m_startNotice = std::move(text); }

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void OnInit();
    void InitColumns();
    void OnSearch();
    void OnSearchDone(SearchOutcome outcome);
    // The device list as rows arrive, the filter, 自动刷新 and the count and loss
    // lines (trelvik_dlg_site.cpp).
    void CreateListControls();
    void LoadColumnWidths();
    void StartSearchWorker(bool automatic);
    void OnSearchRows(SearchRows batch);
    void ShowSearchOutcome(SearchOutcome& outcome);
    void ClearRows();
    void AppendRow(DeviceRecord record);
    void MergeRows(const std::vector<DeviceRecord>& records);
    void ShowRowTexts(std::size_t row);
    void InsertItem(std::size_t row, int at);
    void ShowFilteredRows();
    void OnFilterChanged();
    void OnAutoRefreshToggled();
    void OnAutoRefreshTick();
    void ResetListWatch();
    void UpdateCountLine();
    void SetShortfallLine(const std::string& text);
    LRESULT OnListCustomDraw(NMLVCUSTOMDRAW& draw) const;
    void FitLabelsToTexts();
    // Where an item of the list view stands among ListedRows().
    std::optional<std::size_t> ListedPositionOfItem(int item) const;
    void OnColumnClick(int column);
    // The sorted column's heading carries the arrow of its direction, no other one.
    void ShowSortArrow();
    // A row's tip: its note on its reply's sender, when there is one.
    void CreateRowTip();
    void OnRowTipText(NMTTDISPINFOW& info);
    static LRESULT CALLBACK ListTipProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR self);
    // Ctrl+F puts the focus in the filter field, wherever it was in the window.
    static LRESULT CALLBACK ShortcutHook(int code, WPARAM wParam, LPARAM lParam);
    bool OnShortcutKey(const MSG& message);
    void RemoveShortcutHook();
    void OnListClick(int item);
    void OnDhcp();
    void OnModifyIp();
    void OnPing();
    void OpenWebPage(int item);
    void OnGetFirmwareVersion();
    void OnGetP2p();
    void OnSetP2p();
    // 批量修改IP… of the list's menu (batch_address_dialog.cpp).
    void OnBatchAddress();
    // 搜索其他网段… of the list's menu (search_targets_dialog.cpp).
    void OnSearchTargets();
    // The targets the next search uses, when they changed while a search ran.
    void TakeNewTargets();
    // Runs `command` on the worker (none may be running); what it returns runs on
    // the window thread afterwards and shows the outcome.
    using ShowOutcome = std::function<void()>;
    void RunDeviceCommand(std::function<ShowOutcome()> command);
    void OnCommandDone(const ShowOutcome& show);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    void OnContextMenu(WPARAM wParam, LPARAM lParam);
    // The first selected row as a web command's device; nothing (and the reason
    // shown) when there is none the command may go to.
    std::optional<WebTarget> FirstSelectedTarget();
    std::optional<WebTarget> IdleTarget();
    std::string FieldText(int id) const;
    void SetField(int id, std::string_view utf8);
    // Every row of the list in its order, those the filter hides too, numbered as listed.
    std::vector<DeviceRecord> ListedRows() const;
    const DeviceRecord* RowOfItem(int item) const;
    std::vector<int> SelectedItems() const;
    int ShowMessage(std::string_view text, UINT buttons);
    uint32_t Address(int id) const;
    void SetAddress(int id, uint32_t address);
    void Renumber();
    void Close();
    void JoinSearchWorker();
    void JoinCommandWorker();
    // Rests or wakes the device command's fellow buttons.
    void RestDeviceCommands(bool rest);
    // The host client's messages (host_link.cpp): the result when one was
    // obeyed, nothing when the message goes the usual way.
    std::optional<INT_PTR> OnHostMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The host's Add, which may come posted.
    static bool IsHostAdd(const MSG& message);
    void OnAdd();

    Settings m_settings;
    CodePageConverter m_codec;
    HWND m_window = nullptr;
    HWND m_list = nullptr;
    // Before the members whose workers post to it: it outlives them.
    WindowMailbox m_mail{kMailMessage};
    ControlMessageGuard m_controlGuard;
    std::unique_ptr<SearchSession> m_session; // used by the search's worker while it runs
    std::optional<SearchTargetPlan> m_newTargets; // 搜索其他网段…'s list, kept for the next search
    // A search and a device command may run at once, each on a worker of its own; a
    // device command's fellow buttons rest while it runs (frontend/command_rest).
    std::thread m_searchWorker;
    std::thread m_commandWorker;
    std::vector<HWND> m_restedButtons;
    std::vector<DeviceRecord> m_rows; // item lParam indexes it
    // Picked by a click on a row: what 修改IP sends the request to besides 原IP.
    uint8_t m_macCrc = 0;
    OrigIpField m_picked; // 原IP as the form last took it in, with the picked row's MAC and sender
    ListSort m_sort;
    std::unique_ptr<UpgradeCommand> m_upgrade; // 添加文件 and 升级
    bool m_softMode = false;
    std::string m_startNotice;
    HHOOK m_shortcutHook = nullptr;
    HWND m_rowTip = nullptr;
    int m_rowTipItem = -1; // the item under the pointer when the tip last asked
    std::wstring m_rowTipText;
    DialogSkin m_skin;
    // m_rows in the list's order, the rows the filter hides among them.
    std::vector<std::size_t> m_order;
    std::vector<char> m_grey; // by m_rows: the device stopped answering
    std::string m_filterText; // UTF-8
    ListWatch m_watch;
    std::size_t m_searchRowsSeen = 0; // the running search's rows the list has had
    // 自动刷新's timer armed or its last search started: a tick before the interval
    // is over is no tick of that timer.
    std::chrono::steady_clock::time_point m_autoRefreshFrom;
};

} // namespace trelvik::win
