#include "ui/qt/trelvik_dlg.h"
#include "discovery/search_setup.h"

#include <algorithm>

#include "ui/qt/dialog_skin.h"
#include "ui/qt/dialog_text.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/host_link.h"
#include "ui/qt/row_dump.h"
#include "ui/qt/controls/bit_button_nl.h"
#include "ui/qt/controls/color_static.h"
#include "ui/qt/controls/dlg_ctrl_id.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/plain_text.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "frontend/command_targets.h"
#include "frontend/device_list_view.h"
#include "platform/debug_trace.h"
#include "platform/decimal_text.h"
#include "platform/ipv4.h"
#include "platform/local_interfaces.h"
#include "res/skin_resources.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>


namespace trelvik {

namespace {

// The test hook writes the rows this long after the last change, and at shutdown.
constexpr int kRowDumpDelayMs = 100;

// Replies listed in one call on the window thread; more wait for the next call,
// so that paints and keys get their turn during a burst.
constexpr std::size_t kRepliesPerCall = 2048;

// The line asks for the system's drop counts again this long after the last reply.
constexpr int kShortfallRecheckMs = 300;

Settings SettingsOrDefault(const std::optional<Settings>& settings)
{
    return settings ? *settings : LoadSettings();
}

} // namespace

CTrelvikDlg::CTrelvikDlg(QWidget* pParent) : CTrelvikDlg(Options{}, pParent)
{
}

CTrelvikDlg::CTrelvikDlg(Options options, QWidget* pParent)
    : QDialog(pParent),
      m_dwNetMask(ParseDottedIp("255.255.255.0")),
      m_settings(SettingsOrDefault(options.settings)),
      m_codec(m_settings.deviceCodePage),
      m_strRowDumpPath(qEnvironmentVariable("TRELVIK_TEST_DUMP"))
{
    // The receive thread never touches a widget: a batch of replies becomes one
    // queued call on the window thread, and no second one while that one waits.
    const SearchSetup setup = SearchSetupOf(m_settings);
    m_transport = std::make_unique<SearchTransport>(AllowedInterfaces(setup.interfaces), [this] { PostReplyCall(); },
                                                    options.discovery);
    m_searchRounds = std::make_unique<SearchRounds>(*m_transport);
    m_settingsFile = !options.settingsFile.empty() ? options.settingsFile
                     : options.settings         ? std::string()
                                                : SettingsPath();
    if (setup.plan)
        m_searchRounds->SetTargetPlan(*setup.plan);
    else // the window opens all the same; the menu shows the list to put right
        DebugTrace("SearchTargets ignored: %s", setup.targetsFault.c_str());
    m_protocols = setup.protocols;
    m_onvifSearch = std::make_unique<WsDiscoverySearch>(AllowedInterfaces(setup.interfaces), [this] { PostReplyCall(); });
    m_deviceTable.SetMaxRows(setup.maxDevices);
    // The list holds the rows; the table keeps only what the duplicate rule needs.
    m_deviceTable.SetKeepRows(false);
    // No frame and no title bar: the background's top band stands in for them.
    // A window of its own, so it keeps its taskbar entry.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    // The background picture covers every pixel: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_bmpBackground = LoadBitmapResource(IDB_BK);
    QFont font = DialogFont();
    m_baseUnits = FitDialogFont(font);
    setFont(font);
    PixelRect client = MapDialogRect(0, 0, kDialogWidthDlu, kDialogHeightDlu, m_baseUnits);
    setFixedSize(client.width, client.height);
    CreateControls();
    ConnectHandlers();
    InitP2pPasswordField();
    CreateUpgradeFlow();
    OnInitDialog();
}

CTrelvikDlg::~CTrelvikDlg()
{
    RunShutdown();
    // No worker outlives the dialog; what they post from here on is dropped.
    if (m_deviceCommandThread.joinable())
        m_deviceCommandThread.join();
    m_upgrade.reset(); // a transfer under way runs whole first
}

void CTrelvikDlg::CreateControls()
{
    for (const ControlTemplate& control : kDialog102Controls) {
        QWidget* widget = CreateControl(control);
        SetDlgCtrlID(widget, control.id,
                     control.id == IDC_STATIC ? QStringLiteral("IDC_STATIC_%1").arg(QString::fromUtf8(control.text))
                                              : QString());
        widget->setGeometry(ToPixels(control, m_baseUnits));
        if (control.hidden)
            widget->hide();
    }
}

QWidget* CTrelvikDlg::CreateControl(const ControlTemplate& control)
{
    QString text = TrText(control.text);
    switch (control.kind) {
    case ControlKind::kPushButton:
    case ControlKind::kFlatPushButton: {
        QPushButton* button;
        if (control.id == IDC_BT_CLOSE)
            button = m_btnClose = new CBitButtonNL(text, this);
        else
            button = new QPushButton(text, this);
        // Enter belongs to the dialog (search), whichever button has the focus.
        button->setAutoDefault(false);
        button->setFlat(control.kind == ControlKind::kFlatPushButton);
        return button;
    }
    case ControlKind::kIpAddress: {
        auto* field = new CIPAddressCtrl(this);
        CIPAddressCtrl** member = control.id == IDC_IP_ORIG      ? &m_ipOrig
                                  : control.id == IDC_IP_NEW     ? &m_ipNew
                                  : control.id == IDC_IP_NETMASK ? &m_ipNetMask
                                  : control.id == IDC_IP_GATEWAY ? &m_ipGateway
                                                                 : &m_ipDns;
        *member = field;
        return field;
    }
    case ControlKind::kListView:
        m_listDevice = new CSortListCtrl(kColIp, this);
        return m_listDevice;
    case ControlKind::kLabel: {
        QLabel* label;
        if (control.id == IDC_ST_TITLE) {
            label = m_staticTitle = new CColorStatic(text, this);
        } else {
            label = new QLabel(text, this);
            ApplyStaticColors(label);
        }
        SetPlainText(*label, text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (control.id == IDC_ST_UPGRADE_STATE)
            m_staticUpgradeState = label;
        return label;
    }
    case ControlKind::kCheckBox:
        m_ckDhcp = new QCheckBox(text, this);
        ApplyStaticColors(m_ckDhcp);
        return m_ckDhcp;
    case ControlKind::kEdit: {
        auto* edit = new QLineEdit(text, this);
        if (control.masked)
            edit->setEchoMode(QLineEdit::Password);
        QLineEdit** member = control.id == IDC_ED_FILE_PATH  ? &m_edFilePath
                             : control.id == IDC_ED_FIRM_VER ? &m_edFirmVer
                             : control.id == IDC_ED_P2P_ID   ? &m_edP2pId
                             : control.id == IDC_ED_P2P_PASSWORD ? &m_edP2pPassword
                                                                 : &m_edP2pServer;
        *member = edit;
        return edit;
    }
    }
    return nullptr;
}

void CTrelvikDlg::ConnectHandlers()
{
    auto button = [this](int id) { return qobject_cast<QPushButton*>(GetDlgItem(this, id)); };
    connect(button(IDC_BT_SEARCH), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedSearch);
    connect(button(IDC_BT_ADD), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedAdd);
    connect(button(IDC_BT_OPEN_WEB), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedOpenWeb);
    connect(button(IDC_BT_MODIFY_IP), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedModifyIp);
    connect(button(IDC_BT_PING), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedPing);
    connect(button(IDC_BT_CLOSE), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedClose);
    connect(button(IDC_BT_ADD_FILE), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedAddFile);
    connect(button(IDC_BT_UPGRADE), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedUpgrade);
    connect(button(IDC_BT_GET_FIRM_VER), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedBtGetFirmVer);
    connect(button(IDC_BT_GET_P2P), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedGetP2p);
    connect(button(IDC_BT_SET_P2P), &QPushButton::clicked, this, &CTrelvikDlg::OnBnClickedSetP2p);
    // 1027 (the hidden second 获取) and the edit fields' changes have no handler.
    connect(m_ckDhcp, &QCheckBox::clicked, this, &CTrelvikDlg::OnBnClickedDhcp);
    connect(m_listDevice, &CSortListCtrl::ItemClicked, this, &CTrelvikDlg::OnNMClickDeviceList);
    connect(m_listDevice, &CSortListCtrl::ItemDoubleClicked, this, &CTrelvikDlg::OnNMDblclkDeviceList);
    connect(m_listDevice, &CSortListCtrl::ItemRightClicked, this, &CTrelvikDlg::OnNMRClickDeviceList);
}

bool CTrelvikDlg::OnInitDialog()
{
    UpdateData(false);
    setWindowIcon(LoadIconResource(IDR_MAINFRAME));
    setWindowTitle(QString::fromUtf8(kDialogTitle.data(), static_cast<qsizetype>(kDialogTitle.size())));
    for (const RuntimeText& text : kRuntimeTexts) {
        QWidget* control = GetDlgItem(this, text.id);
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(TrText(text.text));
        else if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(TrText(text.text));
    }
    InitSkin();
    InitDeviceListColumns();
    // A line of its own between the list and the buttons below it, so that every
    // control of the template keeps its place; empty while nothing is amiss.
    m_staticSearchShortfall = new QLabel(this);
    m_staticSearchShortfall->setObjectName(QStringLiteral("searchShortfall"));
    m_staticSearchShortfall->setTextFormat(Qt::PlainText);
    ApplyStaticColors(m_staticSearchShortfall);
    m_staticSearchShortfall->setGeometry(ToPixels(kShortfallLineDlu, m_baseUnits));
    m_staticSearchShortfall->hide();
    // What the system dropped is known only when asked; ask again once replies stop.
    m_shortfallTimer = new QTimer(this);
    m_shortfallTimer->setSingleShot(true);
    m_shortfallTimer->setInterval(kShortfallRecheckMs);
    connect(m_shortfallTimer, &QTimer::timeout, this, [this] { UpdateSearchShortfall(); });
    CreateSiteControls();
    StartReceiving();
    if (!m_strRowDumpPath.isEmpty()) {
        m_rowDumpTimer = new QTimer(this);
        m_rowDumpTimer->setSingleShot(true);
        m_rowDumpTimer->setInterval(kRowDumpDelayMs);
        connect(m_rowDumpTimer, &QTimer::timeout, this, [this] { WriteRowDump(m_strRowDumpPath, *m_listDevice); });
    }
    GetDlgItem(this, IDC_BT_SEARCH)->setFocus(Qt::OtherFocusReason);
    StartHostLink();
    return true;
}

void CTrelvikDlg::InitSkin()
{
    m_staticTitle->setFont(TitleFont());
    m_staticTitle->SetTextColor(Qt::white);
    m_staticTitle->update();

    // 20 x 20 pictures on a smaller button: the button clips them.
    if (!m_btnClose->SetBitmaps(ResourcePath(IDB_CLOSE), ResourcePath(IDB_CLOSE_DOWN), ResourcePath(IDB_CLOSE_OVER)))
        DebugTrace("close button pictures not loaded\n");
}

void CTrelvikDlg::InitDeviceListColumns()
{
    m_listDevice->SetExtendedStyle(CSortListCtrl::LVS_EX_FULLROWSELECT | CSortListCtrl::LVS_EX_GRIDLINES);
    for (int column = 0; column < kDeviceColumnCount; ++column) {
        m_listDevice->InsertColumn(column, Text(DeviceColumnHeading(column)), CSortListCtrl::LVCFMT_LEFT,
                                   kDeviceColumns[static_cast<std::size_t>(column)].width);
    }
    m_listDevice->LoadColumnInfo();
}

void CTrelvikDlg::StartReceiving()
{
    // A thread that cannot be created leaves the program without replies, but
    // usable; the shutdown then has no thread to wait for.
    m_transport->StartReceiving();
}

bool CTrelvikDlg::UpdateData(bool bSaveAndValidate)
{
    if (bSaveAndValidate) {
        OrigIpField field{m_dwOrigIp, m_origIpOrigin, m_strTargetMac, m_dwOrigReplyFrom};
        field.Read(m_ipOrig->GetAddress());
        m_dwOrigIp = field.ip;
        m_origIpOrigin = field.origin;
        m_strTargetMac = std::move(field.targetMac);
        m_dwOrigReplyFrom = field.replyFrom;
        m_dwNewIp = m_ipNew->GetAddress();
        m_dwNetMask = m_ipNetMask->GetAddress();
        m_dwGateway = m_ipGateway->GetAddress();
        m_dwDns = m_ipDns->GetAddress();
        m_bUseDHCP = m_ckDhcp->isChecked() ? 1 : 0;
    } else {
        m_ipOrig->SetAddress(m_dwOrigIp);
        m_ipNew->SetAddress(m_dwNewIp);
        m_ipNetMask->SetAddress(m_dwNetMask);
        m_ipGateway->SetAddress(m_dwGateway);
        m_ipDns->SetAddress(m_dwDns);
        m_ckDhcp->setChecked(m_bUseDHCP != 0);
    }
    return true;
}

QMessageBox::StandardButton CTrelvikDlg::ShowMessage(const QString& text, QMessageBox::Icon icon,
                                                     QMessageBox::StandardButtons buttons)
{
    if (m_messageBoxHandler)
        return m_messageBoxHandler(text, icon, buttons);
    std::unique_ptr<QMessageBox> box =
        MakePlainMessageBox(this, QCoreApplication::applicationName(), text, icon, buttons);
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

void CTrelvikDlg::OnBnClickedSearch()
{
    if (CommandRests(IDC_BT_SEARCH))
        return; // the upgrade is modal: Enter starts no search meanwhile
    ResetSiteWatch();
    m_listDevice->DeleteAllItems();
    m_onvifDetails.clear();
    m_deviceTable.Clear();
    StartSearch();
    m_searchLoss = {};
    UpdateSearchShortfall();
    ScheduleRowDump();
    m_shortfallTimer->start();
}

void CTrelvikDlg::StartSearch()
{
    SearchSends sends = SearchSendsOf(m_protocols, m_searchRounds->TargetPlan());
    StartOnvifHalf(sends, *m_searchRounds, *m_onvifSearch, kDefaultSearchWait);
    if (sends.Rounds())
        StartSearchRounds();
}

void CTrelvikDlg::PostReplyCall()
{
    if (!m_bReplyCallPosted.exchange(true))
        QMetaObject::invokeMethod(this, &CTrelvikDlg::ProcessDeviceReply, Qt::QueuedConnection);
}

void CTrelvikDlg::ProcessDeviceReply()
{
    // Cleared before the queue is read: a batch queued from here on asks again.
    m_bReplyCallPosted = false;
    if (m_bShutDown)
        return;
    std::size_t replies = m_transport->TakeReplies(m_replyBatch, kRepliesPerCall);
    std::size_t matches = m_onvifSearch->TakeMatches(m_matchBatch, kRepliesPerCall);
    if (replies == 0 && matches == 0)
        return;
    m_listDevice->setUpdatesEnabled(false);
    // A merge looks its rows up as they come: only a plain search's rows wait for the batch's end.
    if (!m_watch.Merging())
        m_listDevice->BeginRowBatch();
    for (const ReceivedReply& reply : m_replyBatch) {
        if (m_watch.Merging())
            MergeDeviceReply(reply.bytes, reply.from);
        else
            AddDeviceReply(reply.bytes, reply.from);
    }
    for (const ReceivedProbeMatch& match : m_matchBatch) {
        if (m_watch.Merging())
            MergeProbeMatch(match);
        else
            AddProbeMatch(match);
    }
    m_matchBatch.clear();
    m_listDevice->EndRowBatch();
    m_listDevice->setUpdatesEnabled(true);
    // The rest waits behind whatever else the window has to do (paint, keys).
    if (m_transport->QueuedReplies() > 0 || m_onvifSearch->QueuedMatches() > 0)
        PostReplyCall();
    UpdateSearchShortfall();
    m_shortfallTimer->start();
}

QString CTrelvikDlg::SearchShortfallText() const
{
    return Text(SearchShortfallLine(m_searchLoss, m_deviceTable.NotListed(), m_deviceTable.MaxRows()));
}

void CTrelvikDlg::UpdateSearchShortfall()
{
    if (m_bShutDown)
        return;
    m_searchLoss = m_searchRounds->Loss();
    QString text = SearchShortfallText();
    if (text == m_staticSearchShortfall->text())
        return;
    SetPlainText(*m_staticSearchShortfall, text);
    SetPlainToolTip(*m_staticSearchShortfall, text);
    m_staticSearchShortfall->setVisible(!text.isEmpty());
}

bool CTrelvikDlg::AddDeviceReply(const ReplyBlock& reply, uint32_t replyFrom)
{
    Q_ASSERT(QThread::currentThread() == thread());
    int n = m_listDevice->GetItemCount();
    if (DebugTraceEnabled())
        for (int row = 0; row < n; ++row)
            DebugTrace("strMacListItem = %s\n", m_listDevice->GetItemText(row, kColMac).toUtf8().constData());
    // The core table applies the list's rules to the same rows: duplicates, types, the bound.
    DeviceRecord record;
    DeviceTable::AddResult result = m_deviceTable.Add(reply, m_codec, replyFrom, &record);
    if (result == DeviceTable::AddResult::kMerged) {
        // An ONVIF camera's row turns out to be one of ours: the family's reply takes it over.
        // Only the camera's row its own sender listed: the table took over no other.
        for (int row = 0; row < n; ++row)
            if (IsOnvifRow(row) && RowIdentity(row) == QString::fromStdString(record.Mac()) &&
                m_listDevice->GetItemData(row)->dwReplyFrom == record.replyFrom)
                UpdateRowFromRecord(row, record);
        return false;
    }
    if (result != DeviceTable::AddResult::kAdded)
        return false;
    AddRecordRow(record);
    return true;
}

bool CTrelvikDlg::AddProbeMatch(const ReceivedProbeMatch& match)
{
    DeviceRecord record;
    if (m_deviceTable.AddProbeMatch(match.match, match.from, &record) != DeviceTable::AddResult::kAdded)
        return false;
    int row = AddRecordRow(record);
    if (row >= 0)
        m_onvifDetails.insert(m_listDevice->GetItemData(row), record.onvif);
    return true;
}

bool CTrelvikDlg::IsOnvifRow(int row) const
{
    return IsOnvifTypeText(m_listDevice->GetItemText(row, kColType).toStdString());
}

QString CTrelvikDlg::RowIdentity(int row) const
{
    QString mac = m_listDevice->GetItemText(row, kColMac);
    if (!mac.isEmpty())
        return mac;
    auto details = m_onvifDetails.constFind(m_listDevice->GetItemData(row));
    return details == m_onvifDetails.constEnd() ? QString() : QString::fromStdString(details->endpoint);
}

QString CTrelvikDlg::RowWatchIdentity(int row) const
{
    const ListItemData* item = m_listDevice->GetItemData(row);
    return QString::fromStdString(
        WatchIdentity(IsOnvifRow(row), RowIdentity(row).toStdString(), item ? item->dwReplyFrom : 0));
}

bool CTrelvikDlg::RefuseOnvifRows(const std::vector<int>& rows)
{
    if (std::none_of(rows.begin(), rows.end(), [this](int row) { return IsOnvifRow(row); }))
        return false;
    ShowMessage(Text(OnvifRowRefusal()), QMessageBox::Warning);
    return true;
}

int CTrelvikDlg::AddRecordRow(const DeviceRecord& record)
{
    int n = m_listDevice->GetItemCount();
    std::vector<QString> texts;
    texts.reserve(kDeviceColumnCount);
    m_lastRowTexts.resize(kDeviceColumnCount);
    for (std::size_t c = 0; c < record.texts.size(); ++c) {
        QString text = QString::fromStdString(record.texts[c]);
        // Rows of one site share most texts (type, model, ports): one copy serves them all.
        if (text == m_lastRowTexts[c])
            text = m_lastRowTexts[c];
        else
            m_lastRowTexts[c] = text;
        texts.push_back(text);
    }
    texts[kColIndex] = QString::number(n + 1);

    // Within a batch of replies the list is drawn once, after the batch.
    const bool drawing = m_listDevice->updatesEnabled();
    m_listDevice->setUpdatesEnabled(false);
    m_listDevice->AddItem(texts);
    if (m_listDevice->GetItemCount() > n) {
        m_listDevice->GetItemData(n)->dwData = record.dwDeviceInfo;
        SetRowReplyFrom(n, record.replyFrom);
    }
    m_listDevice->setUpdatesEnabled(drawing);
    ScheduleRowDump();
    return m_listDevice->GetItemCount() > n ? n : -1;
}

std::vector<int> CTrelvikDlg::SelectedDeviceRows() const
{
    return m_listDevice->GetSelectedItems();
}

void CTrelvikDlg::SetRowReplyFrom(int row, uint32_t replyFrom)
{
    ListItemData* item = m_listDevice->GetItemData(row);
    if (!item)
        return;
    item->dwReplyFrom = replyFrom;
    m_listDevice->SetItemToolTip(row, Text(ReplyFromNote(m_listDevice->GetItemText(row, kColIp).toStdString(),
                                                         replyFrom)));
}

TargetOrigin CTrelvikDlg::RowOrigin(int row) const
{
    const ListItemData* item = m_listDevice->GetItemData(row);
    return OriginOfReply(item ? item->dwReplyFrom : 0);
}

void CTrelvikDlg::OnNMClickDeviceList(const QPoint& viewportPos)
{
    int row = m_listDevice->HitTest(viewportPos);
    if (row < 0 || CommandRests(IDC_LIST_DEVICE))
        return;
    UpdateData(true);
    PickedRow picked = PickRow(RowRecord(row));
    OrigIpField field;
    field.Take(picked);
    m_dwOrigIp = field.ip;
    m_origIpOrigin = field.origin;
    m_strTargetMac = field.targetMac;
    m_dwOrigReplyFrom = field.replyFrom;
    m_dwMacCrcValue = picked.macCrc;
    DebugTrace("crc8_chk_value return: m_dwMacCrcValue = %d\n", m_dwMacCrcValue);
    UpdateData(false);
}

void CTrelvikDlg::OnBnClickedDhcp()
{
    if (CommandRests(IDC_CK_DHCP))
        return;
    UpdateData(true);
    for (int id : kDhcpDisabledControls)
        GetDlgItem(this, id)->setEnabled(m_bUseDHCP == 0);
    DebugTrace("m_bUseDHCP = %d \n", m_bUseDHCP);
}

void CTrelvikDlg::OnBnClickedClose()
{
    if (CommandRests(IDC_BT_CLOSE))
        return;
    UpdateData(true);
    done(QDialog::Accepted);
}

void CTrelvikDlg::OnOK()
{
    OnBnClickedSearch();
}

void CTrelvikDlg::OnCancel()
{
}

void CTrelvikDlg::accept()
{
    OnOK();
}

void CTrelvikDlg::reject()
{
    OnCancel();
}

void CTrelvikDlg::done(int result)
{
    RunShutdown();
    QDialog::done(result);
}

void CTrelvikDlg::OnClose()
{
    RunShutdown();
    QDialog::done(QDialog::Rejected);
}

void CTrelvikDlg::closeEvent(QCloseEvent* event)
{
    if (m_upgrade && !m_upgrade->OnClose(CloseSource::kUser)) {
        event->ignore(); // never gone with a transfer under way
        return;
    }
    OnClose();
    event->accept();
}

void CTrelvikDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(event->modifiers() & ~Qt::KeypadModifier)) {
            OnOK();
            return;
        }
        break;
    case Qt::Key_Escape:
        OnCancel();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void CTrelvikDlg::paintEvent(QPaintEvent*)
{
    OnPaint();
}

void CTrelvikDlg::OnPaint()
{
    // Stretched without smoothing, like a plain stretch copy; Qt's backing store
    // puts the whole frame on the screen at once, so nothing flickers.
    QPainter dc(this);
    dc.drawImage(rect(), m_bmpBackground);
}

void CTrelvikDlg::mousePressEvent(QMouseEvent* event)
{
    OnLButtonDown(event);
    QDialog::mousePressEvent(event);
}

void CTrelvikDlg::OnLButtonDown(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !IsCaptionDragPoint(event->position().toPoint()))
        return;
    // The window system moves the window as if its title bar had been pressed.
    // Where it cannot (an X server without a window manager), we follow the
    // pointer ourselves until the button comes up.
    QWindow* window = windowHandle();
    if (window && window->startSystemMove())
        return;
    m_captionDragFrom = event->globalPosition().toPoint() - pos();
}

void CTrelvikDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_captionDragFrom && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_captionDragFrom);
    QDialog::mouseMoveEvent(event);
}

void CTrelvikDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_captionDragFrom.reset();
    QDialog::mouseReleaseEvent(event);
}

void CTrelvikDlg::RunShutdown()
{
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_searchRounds->Stop();
    m_onvifSearch->Stop();
    // Joins the receive thread (if it ever started), closes the sockets and frees
    // what is still queued; replies posted before this are ignored.
    m_transport->Shutdown();
    if (m_rowDumpTimer)
        m_rowDumpTimer->stop();
    if (!m_strRowDumpPath.isEmpty())
        WriteRowDump(m_strRowDumpPath, *m_listDevice);
}

void CTrelvikDlg::ScheduleRowDump()
{
    if (m_rowDumpTimer)
        m_rowDumpTimer->start();
}

} // namespace trelvik
