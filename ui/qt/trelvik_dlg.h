#pragma once

#include "ui/qt/command_running_guard.h"
#include "frontend/dialog_template.h"
#include "frontend/upgrade_flow.h"
#include "ui/qt/window_mailbox.h"
#include "discovery/device_record.h"
#include "discovery/device_target.h"
#include "frontend/list_watch.h"
#include "discovery/search_rounds.h"
#include "discovery/search_session.h"
#include "discovery/search_transport.h"
#include "discovery/ws_discovery_search.h"
#include "netconfig/address_batch.h"
#include "netconfig/address_check.h"
#include "platform/code_page.h"
#include "platform/settings.h"
#include "upgrade/upgrade_batch.h"
#include "web/device_commands.h"
#include "web/http_client.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace trelvik {

struct ListItemData;

class CBitButtonNL;
class CColorStatic;
class CIPAddressCtrl;
class CSortListCtrl;
class HostLink;

// The main dialog: the device list, the edit form and the command buttons of
// template 102. Every handler runs on the window thread; the discovery receive
// thread reaches the dialog only through one queued call per reply.
class CTrelvikDlg : public QDialog {
    Q_OBJECT

public:
    // The one way the dialog raises a message box; tests put their own in.
    using MessageBoxHandler = std::function<QMessageBox::StandardButton(
        const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)>;
    // Opens a device's web page; tests put their own in so that no browser starts.
    using UrlOpener = std::function<void(const QUrl& url)>;
    // The Ping check; tests may put their own in. Runs on a worker thread.
    using AddressChecker = std::function<AddressCheck(uint32_t newIp, std::chrono::milliseconds timeout)>;
    // Asks the user for a package file: its full path, or an empty text when the
    // choice is cancelled. Tests put their own in.
    using PackageFileChooser = std::function<QString(QWidget* parent)>;
    // Asks where to save the exported list: the path (empty when cancelled) and,
    // through `selectedFilter`, the file type chosen. Tests put their own in.
    using ExportFileChooser = std::function<QString(QWidget* parent, QString* selectedFilter)>;

    struct Options {
        std::optional<Settings> settings; // empty: the user's settings
        DiscoveryOptions discovery;
        // Where 搜索其他网段… keeps SearchTargets: empty, the user's settings file
        // when `settings` is empty too, else nowhere.
        std::string settingsFile;
    };

    // The window, the device list and the search (trelvik_dlg.cpp).
    explicit CTrelvikDlg(QWidget* pParent = nullptr);
    explicit CTrelvikDlg(Options options, QWidget* pParent = nullptr);
    ~CTrelvikDlg() override;

    // Data exchange: true copies the five address fields and the DHCP box into
    // the members, false copies the members into the controls.
    bool UpdateData(bool bSaveAndValidate = true);

    // A modal message box captioned with the application's name; the text is shown
    // as plain text, never as markup. Returns the button chosen.
    QMessageBox::StandardButton ShowMessage(const QString& text, QMessageBox::Icon icon = QMessageBox::Information,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    void SetMessageBoxHandler(MessageBoxHandler handler) { m_messageBoxHandler = std::move(handler); }

    void SetSoftMode(bool bSoftMode) { m_bSoftMode = bSoftMode; }
    bool IsSoftMode() const { return m_bSoftMode; }

    // Lists the replies queued now, a bounded batch per call; posts itself again
    // while more wait. The receive thread asks for it once per batch of replies.
    void ProcessDeviceReply();

    // Lists one reply under the list's rules: a duplicate (same address text and
    // MAC as a listed row) or a reply of no listed type is dropped; past the row
    // bound (setting MaxDevices) a new device is only counted. `replyFrom` is the
    // address the reply came from, 0 when not known.
    // Returns true when the reply made a new row.
    bool AddDeviceReply(const ReplyBlock& reply, uint32_t replyFrom = 0);
    // Lists one ONVIF camera's ProbeMatch under the same rules: a camera already
    // listed (by endpoint or MAC) adds no row. Returns true when it made a new row.
    bool AddProbeMatch(const ReceivedProbeMatch& match);
    // Whether a row's device was found only by WS-Discovery: the family's commands
    // refuse it.
    bool IsOnvifRow(int row) const;

    // What the search lacks, as the line under the device list shows it; empty
    // when nothing was lost and every device is listed.
    QString SearchShortfallText() const;

    // Rows selected in the device list, from the top down. A command reads a row's
    // address with GetItemText(row, kColIp), its HTTP port with kColHttpPort and
    // dwDeviceInfo with GetItemData(row)->dwData.
    std::vector<int> SelectedDeviceRows() const;

    // Keeps the address a row's reply came from (host order, 0 when not known) with
    // the row, so that it follows the row through sorts; a row whose address text
    // is not that address gets a tooltip that says so.
    void SetRowReplyFrom(int row, uint32_t replyFrom);
    // Where a row's address came from, judged by its reply's sender.
    TargetOrigin RowOrigin(int row) const;

    CSortListCtrl& DeviceList() { return *m_listDevice; }
    SearchTransport& Transport() { return *m_transport; }
    const Settings& DialogSettings() const { return m_settings; }
    const CodePageConverter& DeviceCodec() const { return m_codec; }
    DialogBaseUnits BaseUnits() const { return m_baseUnits; }
    bool HasShutDown() const { return m_bShutDown; }

    // Commands of the network form (trelvik_dlg_network.cpp).
    void SetAddressChecker(AddressChecker checker) { m_addressChecker = std::move(checker); }
    void SetPingTimeout(std::chrono::milliseconds timeout) { m_pingTimeout = timeout; }

    // Device web commands (trelvik_dlg_web.cpp).
    void SetUrlOpener(UrlOpener opener) { m_urlOpener = std::move(opener); }
    void SetHttpTimeouts(const HttpTimeouts& timeouts) { m_httpTimeouts = timeouts; }

    // Device commands on a worker, and what rests while one runs (trelvik_dlg_command.cpp).
    // True while a command waits on a device; no other device command starts then.
    bool IsDeviceCommandRunning() const { return IsRunning(CommandRunningGuard::Command::kDeviceCommand); }
    // A device command or an upgrade: either one keeps every other command from starting,
    // however it is reached.
    bool IsCommandRunning() const { return m_commandRunning.has_value(); }

    // Firmware upgrade (trelvik_dlg_upgrade.cpp).
    void SetPackageFileChooser(PackageFileChooser chooser) { m_packageFileChooser = std::move(chooser); }
    void SetUpgradeTimeouts(const UpgradeTimeouts& timeouts) { m_upgradeTimeouts = timeouts; }
    // True from the start message until the outcome is read: no command starts meanwhile.
    bool IsUpgradeRunning() const { return m_upgrade && m_upgrade->Running(); }

    // Host client hand-off (trelvik_dlg_host.cpp).
    // A window message from outside: the host's close, or the Add command.
    // Returns the message's result, 0 for these.
    intptr_t WindowProc(uint32_t message, uint32_t wParam, uint32_t lParam);

    // 批量修改IP (trelvik_dlg_batch.cpp). Tests set a short search and their own check.
    void SetBatchAddressOptions(std::chrono::milliseconds searchWait, BatchAddressChecker check)
    {
        m_batchSearchWait = searchWait;
        m_batchAddressCheck = std::move(check);
    }
    void OpenBatchAddressDialog();

    // The count line, the filter, the list's context menu and export, automatic
    // searching (trelvik_dlg_site.cpp).
    void SetExportFileChooser(ExportFileChooser chooser) { m_exportFileChooser = std::move(chooser); }
    // Name filters of the export's save dialog.
    static QString CsvExportFilter();
    static QString JsonExportFilter();
    // The device list's context menu: one line per action.
    QMenu* BuildDeviceListMenu();
    void FillDeviceListMenu(QMenu& menu);
    // The count line: the devices listed (shown of listed under a filter), those
    // that stopped answering and, while there are search targets, those that came
    // through them.
    QString DeviceCountText() const;
    // 搜索其他网段…: the search targets of 搜索 and 自动刷新 (trelvik_dlg_targets.cpp).
    void OpenSearchTargetsDialog();
    // Takes `text` as the search targets (empty: none) and keeps it in the setting
    // SearchTargets; returns why the list was refused or could not be kept, else empty.
    std::string SetSearchTargets(const std::string& text);
    const SearchTargetPlan& SearchTargets() const { return m_searchRounds->TargetPlan(); }
    // Which request a row's reply answered.
    ReplyVia RowVia(int row) const;
    // The list's rows as the core's records, in list order, filtered out or not.
    std::vector<DeviceRecord> ListedDeviceRecords() const;
    // One row, or the given rows in their order, as the core's records.
    DeviceRecord RowRecord(int row) const;
    std::vector<DeviceRecord> RowRecords(const std::vector<int>& rows) const;
    // A row drawn grey: its device missed the last automatic searches.
    bool IsRowGone(int row) const;
    // Devices automatic searching remembers: at most the listed rows, gone ones forgotten.
    std::size_t RememberedDevices() const { return m_watch.Remembered(); }

    // Members moved by the data exchange (number form: first octet in the top byte).
    uint8_t m_dwMacCrcValue = 0;
    uint32_t m_dwOrigIp = 0;
    TargetOrigin m_origIpOrigin = TargetOrigin::kUnsetField; // where m_dwOrigIp came from
    uint32_t m_dwOrigReplyFrom = 0; // the sender of the row that set m_dwOrigIp; 0 once typed over
    std::string m_strTargetMac; // MAC of the row whose click set 原IP; empty once 原IP is typed over
    uint32_t m_dwNewIp = 0;
    uint32_t m_dwNetMask;
    uint32_t m_dwGateway = 0;
    uint32_t m_dwDns = 0;
    int32_t m_bUseDHCP = 0;

public slots:
    // The window, the device list and the search (trelvik_dlg.cpp).
    void OnBnClickedSearch();
    void OnBnClickedClose();
    void OnNMClickDeviceList(const QPoint& viewportPos);
    void OnBnClickedDhcp();
    // Enter and every IDOK command search; Escape and IDCANCEL do nothing.
    void accept() override;
    void reject() override;
    void done(int result) override;

    // Commands of the network form (trelvik_dlg_network.cpp).
    void OnBnClickedModifyIp();
    void OnBnClickedPing();

    // Device web commands (trelvik_dlg_web.cpp).
    void OnBnClickedBtGetFirmVer();
    void OnBnClickedGetP2p();
    void OnBnClickedSetP2p();
    void OnBnClickedOpenWeb();
    void OnNMDblclkDeviceList(const QPoint& viewportPos);

    // Firmware upgrade (trelvik_dlg_upgrade.cpp).
    void OnBnClickedAddFile();
    void OnBnClickedUpgrade();

    // Host client hand-off (trelvik_dlg_host.cpp).
    void OnBnClickedAdd();
    void OnNMRClickDeviceList(const QPoint& viewportPos);

    // The count line, the filter, the list's context menu and export, automatic
    // searching (trelvik_dlg_site.cpp).
    void OnExportDeviceList();
    void OnAutoRefreshToggled(bool checked);

protected:
    // The window, the device list and the search (trelvik_dlg.cpp).
    bool OnInitDialog();
    void OnOK();
    void OnCancel();
    void OnClose();

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Appearance: the background picture, the title and close button, the
    // caption drag.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void OnPaint();
    void OnLButtonDown(QMouseEvent* event);
    void InitSkin();

    // Controls of template 102 that the handlers use.
    CSortListCtrl* m_listDevice = nullptr;
    CIPAddressCtrl* m_ipOrig = nullptr;
    CIPAddressCtrl* m_ipNew = nullptr;
    CIPAddressCtrl* m_ipNetMask = nullptr;
    CIPAddressCtrl* m_ipGateway = nullptr;
    CIPAddressCtrl* m_ipDns = nullptr;
    QCheckBox* m_ckDhcp = nullptr;
    CBitButtonNL* m_btnClose = nullptr;
    CColorStatic* m_staticTitle = nullptr;
    QLineEdit* m_edFilePath = nullptr;
    QLineEdit* m_edFirmVer = nullptr;
    QLineEdit* m_edP2pId = nullptr;
    QLineEdit* m_edP2pPassword = nullptr;
    QLineEdit* m_edP2pServer = nullptr;
    QLabel* m_staticUpgradeState = nullptr;

private:
    // The window, the device list and the search (trelvik_dlg.cpp).
    void CreateControls();
    QWidget* CreateControl(const ControlTemplate& control);
    void ConnectHandlers();
    void InitDeviceListColumns();
    void StartReceiving();
    void RunShutdown();
    void ScheduleRowDump();
    void PostReplyCall();
    void UpdateSearchShortfall();

    // Device web commands (trelvik_dlg_web.cpp).
    void InitP2pPasswordField();
    void OpenDeviceWebPage(int row);
    std::optional<WebTarget> FirstSelectedTarget();
    // The same, unless a device command already runs: then nothing, and nothing said.
    std::optional<WebTarget> IdleTarget();
    bool RefuseTarget(uint32_t address, TargetOrigin origin);

    // Device commands on a worker, and what rests while one runs (trelvik_dlg_command.cpp).
    // Runs `work` on a worker thread and `show` with its result on the window thread.
    // Defined in ui/qt/trelvik_dlg_command.h, which the command files include.
    template <typename Work, typename Show>
    void RunDeviceCommand(Work work, Show show);
    void BeginDeviceCommand();
    void EndDeviceCommand();
    bool IsRunning(CommandRunningGuard::Command command) const
    {
        return m_commandRunning && m_commandRunning->Running() == command;
    }
    // A handler reached while the running command rests its control does nothing.
    bool CommandRests(int controlId) const { return m_commandRunning && m_commandRunning->Rests(controlId); }
    // The device a web command talks to: the first selected row, if any.
    std::optional<int> FirstSelectedRow() const;

    // The window the core's flows draw in: their messages, and the upgrade's progress (trelvik_dlg_upgrade.cpp).
    class FlowView final : public UpgradeWindow {
    public:
        explicit FlowView(CTrelvikDlg& dlg) : m_dlg(dlg) {}
        void ShowMessage(std::string_view text, Tone tone) override;
        bool Ask(std::string_view question, Tone tone) override;
        void RestCommands(bool rest) override;
        void ShowProgress(std::string_view line, int steps) override;
        void EndProgress() override;
        void HideUpgradeState() override;
        void Close() override;

    private:
        CTrelvikDlg& m_dlg;
    };
    void CreateUpgradeFlow();
    void LockCommandsForUpgrade(bool lock);

    // Host client hand-off (trelvik_dlg_host.cpp).
    void StartHostLink();

    // 批量修改IP (trelvik_dlg_batch.cpp).

    // The count line, the filter, the list's context menu and export, automatic
    // searching (trelvik_dlg_site.cpp).
    void CreateSiteControls();
    void ShowDeviceListMenu(const QPoint& viewportPos);
    void OnAutoRefreshTick();
    // A reply during automatic searching: its row updated in place, or a new row.
    void MergeDeviceReply(const ReplyBlock& reply, uint32_t replyFrom);
    void MergeProbeMatch(const ReceivedProbeMatch& match);
    // Sets a row's changed texts in place from `record`; it keeps its number and place.
    void UpdateRowFromRecord(int row, const DeviceRecord& record);
    // Appends a row for `record`; returns its index.
    int AddRecordRow(const DeviceRecord& record);
    // What tells a row's device apart: its MAC, or an ONVIF camera's endpoint.
    QString RowIdentity(int row) const;
    // The row's WatchIdentity: its MAC, or for an ONVIF row its identity and sender.
    QString RowWatchIdentity(int row) const;
    // Starts one search with the protocols the setting Protocols names.
    void StartSearch();
    // Shows the refusal and returns true when one of `rows` is an ONVIF row.
    bool RefuseOnvifRows(const std::vector<int>& rows);
    // A decoded reply or match during automatic searching: its row updated, or a new
    // row by `addRow` (false when the list's rules refused it).
    void MergeRecord(const DeviceRecord& record, const std::function<bool()>& addRow);
    // Back to a plain search's rules: every device forgotten, rows listed afresh.
    void ResetSiteWatch();
    void OnListRowsInserted(int first, int last);
    void OnListRowsChanged(int first, int last);
    void OnListLayoutChanged();
    void OnFilterTextChanged(const QString& text);
    // Hides the rows from `first` to `last` that do not hold the filter text.
    void ApplyDeviceFilter(int first, int last);
    bool RowMatchesFilter(int row) const;
    int RowOfMac(const QString& mac);
    void ScheduleCountLine();
    void UpdateCountLine();

    // State of the window, the device list and the search.
    Settings m_settings;
    CodePageConverter m_codec;
    DeviceTable m_deviceTable; // the list's duplicate rule and row bound; the list itself holds the rows
    DialogBaseUnits m_baseUnits{};
    bool m_bSoftMode = false;
    bool m_bShutDown = false;
    MessageBoxHandler m_messageBoxHandler;
    QString m_strRowDumpPath;
    QTimer* m_rowDumpTimer = nullptr;
    std::unique_ptr<SearchTransport> m_transport; // its thread calls back until Shutdown
    std::unique_ptr<SearchRounds> m_searchRounds; // sends the searches, asks again on a loss
    std::vector<LocalSubnet> m_searchSubnets;     // of the running search: which rows came through targets
    std::string m_settingsFile;                   // where SearchTargets is kept; empty: nowhere
    void StartSearchRounds();
    std::atomic<bool> m_bReplyCallPosted{false};  // one queued ProcessDeviceReply at a time
    std::vector<ReceivedReply> m_replyBatch;
    SearchProtocols m_protocols;
    std::unique_ptr<WsDiscoverySearch> m_onvifSearch; // its thread calls back until Shutdown
    std::vector<ReceivedProbeMatch> m_matchBatch;
    // What the ProbeMatches told about the rows of ONVIF cameras, by the rows' data,
    // which stay theirs across sorts; the list is only ever emptied whole.
    QHash<const ListItemData*, OnvifDetails> m_onvifDetails;
    std::vector<QString> m_lastRowTexts; // the last row's texts, shared with the next where equal
    DiscoveryLoss m_searchLoss;                   // lost since then
    QLabel* m_staticSearchShortfall = nullptr;    // under the list: replies lost, devices not listed
    QTimer* m_shortfallTimer = nullptr;

    // State of the firmware upgrade.
    PackageFileChooser m_packageFileChooser;
    UpgradeTimeouts m_upgradeTimeouts;
    QProgressBar* m_progressUpgrade = nullptr;
    std::unique_ptr<FlowView> m_flowView;
    // From the click to the outcome; destroyed before the mailbox, so nothing it posts
    // runs once it is gone.
    std::unique_ptr<UpgradeFlow> m_upgrade;

    // State of the network form, the web commands and the device command worker.
    UrlOpener m_urlOpener;
    AddressChecker m_addressChecker;
    HttpTimeouts m_httpTimeouts;
    std::chrono::milliseconds m_pingTimeout = kDefaultPingTimeout;
    // The device command's worker; joined before the next one starts and on destruction.
    std::jthread m_deviceCommandThread;
    WindowMailbox m_mailbox; // results of device commands and upgrade news reach the window here
    // The device command or upgrade under way, with the controls it rests; made and
    // ended on the window thread.
    std::optional<CommandRunningGuard> m_commandRunning;

    // State of the host hand-off.
    std::unique_ptr<HostLink> m_hostLink; // the X11 window-message channel

    // State of 批量修改IP.
    std::chrono::milliseconds m_batchSearchWait{3000};
    BatchAddressChecker m_batchAddressCheck;

    // State of the count line, the filter, the export and automatic searching.
    ExportFileChooser m_exportFileChooser;
    QLabel* m_staticDeviceCount = nullptr;
    QLineEdit* m_edFilter = nullptr;
    QCheckBox* m_ckAutoRefresh = nullptr;
    QTimer* m_autoRefreshTimer = nullptr;
    QTimer* m_countLineTimer = nullptr;
    std::string m_filterText; // UTF-8
    int m_hiddenRows = 0;
    ListWatch m_watch;              // since the first automatic search: rows are updated, not listed again
    QHash<QString, int> m_rowOfMac; // first row of each WatchIdentity; rebuilt after sorts
    bool m_bRowOfMacStale = true;

    // State of the appearance.
    QImage m_bmpBackground;                  // bitmap 141, loaded once, stretched at every paint
    std::optional<QPoint> m_captionDragFrom; // pointer's offset from the window while we move it ourselves
};

} // namespace trelvik
