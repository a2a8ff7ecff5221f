// The dialog's device commands driven as a user would: the web commands and the
// set-network request against simulated devices on loopback, the address check, and
// the web page on double-click with an opener that only records.
#include "frontend/dialog_template.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "platform/ipv4.h"
#include "dialog_harness.h"
#include "gui_test_support.h"
#include "tests/support/loopback_listener.h"
#include "netconfig/address_check.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

// Failures show texts, not their code units.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{' << texts.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace trelvik {
namespace {

using test::Control;
using test::MakeReply;
using test::SimFleet;
using test::WaitUntil;
using namespace std::chrono_literals;

constexpr int kDeviceCommandButtons[] = {IDC_BT_MODIFY_IP, IDC_BT_PING, IDC_BT_GET_FIRM_VER, IDC_BT_GET_P2P,
                                         IDC_BT_SET_P2P};

// Loopback only, and the web login the simulated devices of this file accept.
Settings TestSettings(const std::string& devicePassword = "pa55:w0rd")
{
    Settings settings;
    settings.deviceUser = "installer";
    settings.devicePassword = devicePassword;
    settings.defaultP2pServer = "p2p.test.invalid";
    settings.interfaces = "127.0.0.1";
    return settings;
}

class DeviceCommandTest : public test::DialogHarness {
protected:
    void SetUp() override { Open(TestSettings()); }

    void Open(Settings settings)
    {
        CTrelvikDlg::Options options;
        options.settings = std::move(settings);
        CreateDialog(std::move(options));
        HttpTimeouts timeouts;
        timeouts.connect = 5s;
        timeouts.idle = 5s;
        timeouts.total = 20s;
        dlg->SetHttpTimeouts(timeouts);
        ShowDialog();
    }

    // Searches until the device at `address` is listed; -1 when it never is.
    int SearchFor(const QString& address)
    {
        QTest::mouseClick(Button(IDC_BT_SEARCH), Qt::LeftButton);
        WaitUntil([&] { return FindRow(address) >= 0; });
        return FindRow(address);
    }

    // Clicks a command button and waits until the command has shown its outcome;
    // meanwhile the command buttons rest.
    void RunCommand(int id)
    {
        QTest::mouseClick(Button(id), Qt::LeftButton);
        ASSERT_TRUE(dlg->IsDeviceCommandRunning()) << "command " << id << " did not start";
        for (int button : kDeviceCommandButtons)
            EXPECT_FALSE(Button(button)->isEnabled()) << "button " << button << " while command " << id << " runs";
        ASSERT_TRUE(WaitUntil([&] { return !dlg->IsDeviceCommandRunning(); }));
        for (int button : kDeviceCommandButtons)
            EXPECT_TRUE(Button(button)->isEnabled()) << "button " << button << " after command " << id;
    }

    void SetP2pFields(const QString& id, const QString& password, const QString& server)
    {
        Edit(IDC_ED_P2P_ID)->setText(id);
        Edit(IDC_ED_P2P_PASSWORD)->setText(password);
        Edit(IDC_ED_P2P_SERVER)->setText(server);
    }

    QStringList P2pFields()
    {
        return {Edit(IDC_ED_P2P_ID)->text(), Edit(IDC_ED_P2P_PASSWORD)->text(), Edit(IDC_ED_P2P_SERVER)->text()};
    }
};

// The web commands against one simulated device that wants a login.
class WebCommandTest : public DeviceCommandTest {
protected:
    static constexpr const char* kDeviceIp = "127.0.72.1";
    static constexpr const char* kFirmware = "V9.8.7 build 20270101";

    static void SetUpTestSuite()
    {
        // The simulator takes its password from the environment, never from argv.
        qputenv("TRELVIK_SIM_PASSWORD", "pa55:w0rd");
        fleet = new SimFleet({"--count", "1", "--base-ip", kDeviceIp, "--http-port", "0", "--user", "installer",
                              "--firmware", kFirmware});
        qunsetenv("TRELVIK_SIM_PASSWORD");
    }
    static void TearDownTestSuite()
    {
        delete fleet;
        fleet = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
        DeviceCommandTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(FindDevice());
    }

    void FindDevice()
    {
        device = SearchFor(kDeviceIp);
        ASSERT_GE(device, 0) << "the simulated device did not answer the search";
        SelectRows({device});
    }

    static inline SimFleet* fleet = nullptr;
    int device = -1;
};

TEST_F(WebCommandTest, FirmwareVersionOfTheFirstSelectedRow)
{
    // A device below it that nothing answers for: the command must not ask that one.
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.72.200", 200));
    SelectRows({device, List().GetItemCount() - 1});
    RunCommand(IDC_BT_GET_FIRM_VER);
    EXPECT_EQ(Edit(IDC_ED_FIRM_VER)->text(), QString(kFirmware) + "\r\n") << "the value runs to the reply's end";
    EXPECT_TRUE(messages.empty());
}

TEST_F(WebCommandTest, P2pSettingsWrittenAndReadBack)
{
    QLineEdit* password = Edit(IDC_ED_P2P_PASSWORD);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "the P2P password is masked";

    // A server too short to be one: the default is sent and shown.
    SetP2pFields("TRV-ID-0001", "s3cret", "x");
    RunCommand(IDC_BT_SET_P2P);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("P2P 设置成功"));
    EXPECT_EQ(messages[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(P2pFields(), QStringList({"TRV-ID-0001", "s3cret", "p2p.test.invalid"}));

    SetP2pFields("", "", "");
    RunCommand(IDC_BT_GET_P2P);
    EXPECT_EQ(P2pFields(), QStringList({"TRV-ID-0001", "s3cret", "p2p.test.invalid\r\n"}))
        << "the server keeps the line end that followed it";
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // Written back as read: the line end is not stored with the server.
    RunCommand(IDC_BT_SET_P2P);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QStringLiteral("P2P 设置成功"));
    SetP2pFields("", "", "");
    RunCommand(IDC_BT_GET_P2P);
    EXPECT_EQ(P2pFields(), QStringList({"TRV-ID-0001", "s3cret", "p2p.test.invalid\r\n"}));

    // The installer can read the password on request.
    QAction* reveal = password->findChild<QAction*>(QStringLiteral("revealP2pPassword"));
    ASSERT_NE(reveal, nullptr);
    reveal->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    reveal->trigger();
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST_F(WebCommandTest, FailedExchangesEmptyTheFieldsAndSetSaysSo)
{
    Open(TestSettings("not-the-password"));
    ASSERT_NO_FATAL_FAILURE(FindDevice());
    Edit(IDC_ED_FIRM_VER)->setText("old");
    SetP2pFields("old-id", "old-pw", "old.server");

    RunCommand(IDC_BT_GET_FIRM_VER);
    EXPECT_EQ(Edit(IDC_ED_FIRM_VER)->text(), QString());
    RunCommand(IDC_BT_GET_P2P);
    EXPECT_EQ(P2pFields(), QStringList({"", "", ""}));
    EXPECT_TRUE(messages.empty()) << "the get commands say nothing";

    SetP2pFields("TRV-ID-0002", "s3cret", "p2p.example.test");
    RunCommand(IDC_BT_SET_P2P);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("P2P 设置失败"));

    // A separator inside a field would shift the device's fields: refused, form kept.
    SetP2pFields("TRV:0002", "s3cret", "p2p.example.test");
    RunCommand(IDC_BT_SET_P2P);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].text.startsWith(QStringLiteral("P2P 设置失败"))) << messages[1].text.toStdString();
    EXPECT_NE(messages[1].text, QStringLiteral("P2P 设置失败")) << "the refusal says why";
    EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
    EXPECT_EQ(P2pFields(), QStringList({"TRV:0002", "s3cret", "p2p.example.test"}));
}

TEST_F(WebCommandTest, NoSelectedRowNoCommand)
{
    List().clearSelection();
    Edit(IDC_ED_FIRM_VER)->setText("old");
    SetP2pFields("old-id", "old-pw", "old.server");
    for (int id : {IDC_BT_GET_FIRM_VER, IDC_BT_GET_P2P, IDC_BT_SET_P2P}) {
        QTest::mouseClick(Button(id), Qt::LeftButton);
        EXPECT_FALSE(dlg->IsDeviceCommandRunning()) << id;
    }
    EXPECT_EQ(Edit(IDC_ED_FIRM_VER)->text(), QStringLiteral("old"));
    EXPECT_EQ(P2pFields(), QStringList({"old-id", "old-pw", "old.server"}));
    EXPECT_TRUE(messages.empty());
}

// Re-addressing one simulated device through the form; the simulator reports every
// request it receives, so what was not sent can be told from what was.
class ModifyIpTest : public DeviceCommandTest {
protected:
    // A MAC of its own: a row of another fleet on loopback with the same MAC would make the pick ambiguous.
    static void SetUpTestSuite()
    {
        fleet = new SimFleet(
            {"--count", "1", "--base-ip", "127.0.73.1", "--mac-base", "00:1A:2B:00:00:D1", "--verbose"});
    }
    static void TearDownTestSuite()
    {
        delete fleet;
        fleet = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
        DeviceCommandTest::SetUp();
    }

    void SetAddress(int id, const char* address) { Ip(id)->SetAddress(ParseDottedIp(address)); }
    QString Address(int id) { return QString::fromStdString(FormatDottedIp(Ip(id)->GetAddress())); }

    // The simulator's set-network lines that name `newIp` as the new address.
    QStringList RequestsFor(const QString& newIp)
    {
        QStringList lines;
        for (const QString& line : fleet->Output().split('\n'))
            if (line.startsWith(QStringLiteral("set-network")) && line.contains(" -> " + newIp + " "))
                lines << line;
        return lines;
    }

    static inline SimFleet* fleet = nullptr;
};

TEST_F(ModifyIpTest, FormRulesThenTheDeviceMoves)
{
    int row = SearchFor("127.0.73.1");
    ASSERT_GE(row, 0);
    ClickRow(row);
    ASSERT_EQ(Address(IDC_IP_ORIG), QStringLiteral("127.0.73.1"));

    // A broadcast address is refused before anything else.
    SetAddress(IDC_IP_NEW, "127.0.73.255");
    QTest::mouseClick(Button(IDC_BT_MODIFY_IP), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("非法IP 地址"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].buttons, QMessageBox::Ok);

    // A gateway outside the new address's /24 needs the user's word; Cancel keeps the form.
    SetAddress(IDC_IP_NEW, "127.0.73.77");
    SetAddress(IDC_IP_NETMASK, "255.255.0.0");
    SetAddress(IDC_IP_GATEWAY, "127.0.74.1");
    answers = {QMessageBox::Cancel, QMessageBox::Ok};
    QTest::mouseClick(Button(IDC_BT_MODIFY_IP), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, QStringLiteral("IP和网关不在同一网段,确认修改?"));
    EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[1].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(Address(IDC_IP_GATEWAY), QStringLiteral("127.0.74.1"));
    EXPECT_EQ(Address(IDC_IP_DNS), QStringLiteral("0.0.0.0")) << "no default after Cancel";

    // OK sends, with the DNS default shown.
    QTest::mouseClick(Button(IDC_BT_MODIFY_IP), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(Address(IDC_IP_DNS), QStringLiteral("127.0.73.1"));
    ASSERT_TRUE(fleet->WaitForOutput(QStringLiteral(
        "set-network applied: 127.0.73.1 crc %1 -> 127.0.73.77 mask 255.255.0.0 gw 127.0.74.1 dns 127.0.73.1")
                                         .arg(List().GetItemText(row, kColMacCrc))))
        << fleet->Output().toStdString();

    row = SearchFor("127.0.73.77");
    ASSERT_GE(row, 0) << "the device answers at its new address";
    EXPECT_EQ(FindRow("127.0.73.1"), -1);

    // From there, with gateway and DNS left empty: both defaults are shown and sent.
    ClickRow(row);
    SetAddress(IDC_IP_NEW, "127.0.73.78");
    SetAddress(IDC_IP_NETMASK, "255.255.255.0");
    SetAddress(IDC_IP_GATEWAY, "0.0.0.0");
    SetAddress(IDC_IP_DNS, "0.0.0.0");
    QTest::mouseClick(Button(IDC_BT_MODIFY_IP), Qt::LeftButton);
    EXPECT_EQ(messages.size(), 3u) << "no question for defaults";
    EXPECT_EQ(Address(IDC_IP_GATEWAY), QStringLiteral("127.0.73.1"));
    EXPECT_EQ(Address(IDC_IP_DNS), QStringLiteral("127.0.73.1"));
    ASSERT_TRUE(fleet->WaitForOutput(QStringLiteral("-> 127.0.73.78 mask 255.255.255.0 gw 127.0.73.1 dns 127.0.73.1")))
        << fleet->Output().toStdString();
    row = SearchFor("127.0.73.78");
    EXPECT_GE(row, 0);

    // Each request came as a multicast and a broadcast copy; the refused and the
    // cancelled ones, sent earlier, would have arrived first.
    ASSERT_TRUE(fleet->WaitForOutput(QStringLiteral("set-network ignored: 127.0.73.77 crc")));
    EXPECT_EQ(RequestsFor("127.0.73.77").size(), 2) << fleet->Output().toStdString();
    EXPECT_EQ(RequestsFor("127.0.73.78").size(), 2) << fleet->Output().toStdString();
    EXPECT_TRUE(RequestsFor("127.0.73.255").isEmpty());
}

// A fleet of its own, beside rows of the test's making that clash with its device.
class ModifyIpClashTest : public ModifyIpTest {
protected:
    static void SetUpTestSuite()
    {
        fleet = new SimFleet(
            {"--count", "1", "--base-ip", "127.0.76.1", "--mac-base", "00:1A:2B:00:00:E1", "--verbose"});
    }

    QString Number(int row) { return List().GetItemText(row, kColIndex); }

    // Clicks the row, types the new address and mask, presses 修改IP.
    void ModifyFrom(int row, const char* newIp, const char* mask = "255.255.255.0")
    {
        ClickRow(row);
        SetAddress(IDC_IP_NEW, newIp);
        SetAddress(IDC_IP_NETMASK, mask);
        QTest::mouseClick(Button(IDC_BT_MODIFY_IP), Qt::LeftButton);
    }
};

TEST_F(ModifyIpClashTest, AmbiguousTargetOrRefusedAddressSendsNothing)
{
    int row = SearchFor("127.0.76.1");
    ASSERT_GE(row, 0);
    QString crc = List().GetItemText(row, kColMacCrc);
    QString mac = List().GetItemText(row, kColMac);

    // Another device at the same address with the same check value.
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.76.1", 0x77, static_cast<uint8_t>(crc.toInt())));
    int twin = List().GetItemCount() - 1;
    ASSERT_EQ(List().GetItemText(twin, kColMac), QStringLiteral("00:1A:2B:00:00:77"));
    ModifyFrom(row, "127.0.76.50");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("序号 %1, %2 的设备IP (127.0.76.1) 和标记 (%3) 相同")
                                                .arg(Number(row), Number(twin), crc)))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(Address(IDC_IP_GATEWAY), QStringLiteral("0.0.0.0")) << "refused before any default";

    // The picked MAC again, claimed for another address.
    row = SearchFor("127.0.76.1");
    ASSERT_GE(row, 0);
    ASSERT_EQ(mac, QStringLiteral("00:1A:2B:00:00:E1"));
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.76.60", 0xE1, static_cast<uint8_t>(crc.toInt() + 1)));
    int forged = FindRow("127.0.76.60");
    ASSERT_GT(forged, row);
    ModifyFrom(row, "127.0.76.51");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].text.startsWith(
        QStringLiteral("网卡地址 %1 出现在多行中 (序号 %2, %3)").arg(mac, Number(row), Number(forged))))
        << messages[1].text.toStdString();

    // Addresses and masks the new-address rule refuses, with the reason.
    row = SearchFor("127.0.76.1");
    ASSERT_GE(row, 0);
    ModifyFrom(row, "224.0.0.10");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].text, QStringLiteral("地址 224.0.0.10 是组播地址，不能分配给设备，未发送任何请求"));
    ModifyFrom(row, "127.0.76.52", "0.0.0.0");
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_TRUE(messages[3].text.startsWith(QStringLiteral("子网掩码 0.0.0.0 无效"))) << messages[3].text.toStdString();

    // The device alone, a host address: sent. What was refused would have come first.
    ModifyFrom(row, "127.0.76.53");
    EXPECT_EQ(messages.size(), 4u);
    ASSERT_TRUE(fleet->WaitForOutput(QStringLiteral("set-network applied: 127.0.76.1 crc %1 -> 127.0.76.53").arg(crc)))
        << fleet->Output().toStdString();
    for (const char* refused : {"127.0.76.50", "127.0.76.51", "224.0.0.10", "127.0.76.52"})
        EXPECT_TRUE(RequestsFor(QString::fromLatin1(refused)).isEmpty()) << refused;
}

TEST_F(DeviceCommandTest, PingAnswersOnLoopback)
{
    AddressCheck direct = CheckNewAddress(ParseDottedIp("127.0.0.1"), 2s);
    if (direct.outcome == PingOutcome::kNotChecked)
        GTEST_SKIP() << "no ICMP socket here: " << direct.message;

    // The 新IP field is tested, not the target's address, also with DHCP ticked.
    Ip(IDC_IP_ORIG)->SetAddress(ParseDottedIp("127.0.73.9"));
    Ip(IDC_IP_NEW)->SetAddress(ParseDottedIp("127.0.0.1"));
    QTest::mouseClick(Control<QCheckBox>(dlg.get(), IDC_CK_DHCP), Qt::LeftButton);
    ASSERT_FALSE(Ip(IDC_IP_NEW)->isEnabled());
    RunCommand(IDC_BT_PING);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("警告! IP地址已经存在!"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
}

TEST_F(DeviceCommandTest, ACheckInProgressLeavesTheWindowFreeButBusy)
{
    // Shared with the worker, which may outlive an early return of the test.
    struct CheckState {
        std::atomic<int> calls{0};
        std::atomic<uint32_t> checkedIp{0};
        std::atomic<bool> onWindowThread{false};
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::once_flag once;
        void Release() { std::call_once(once, [this] { release.set_value(); }); }
    };
    auto state = std::make_shared<CheckState>();
    std::unique_ptr<CheckState, void (*)(CheckState*)> releaseOnExit(state.get(),
                                                                      [](CheckState* s) { s->Release(); });
    std::thread::id windowThread = std::this_thread::get_id();
    dlg->SetAddressChecker([state, windowThread](uint32_t ip, std::chrono::milliseconds) {
        state->checkedIp = ip;
        state->onWindowThread = std::this_thread::get_id() == windowThread;
        ++state->calls;
        state->released.wait();
        return AddressCheck{PingOutcome::kNotChecked, "could not check: no ICMP socket"};
    });
    Ip(IDC_IP_NEW)->SetAddress(ParseDottedIp("127.0.0.42"));
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.0.43", 43));
    SelectRows({0});

    QTest::mouseClick(Button(IDC_BT_PING), Qt::LeftButton);
    ASSERT_TRUE(dlg->IsDeviceCommandRunning());
    ASSERT_TRUE(WaitUntil([&] { return state->calls == 1; })) << "the window thread runs while the check waits";
    EXPECT_FALSE(state->onWindowThread);
    for (int id : kDeviceCommandButtons)
        EXPECT_FALSE(Button(id)->isEnabled()) << id;
    // Commands reached some other way do not start either.
    int chooserCalls = 0;
    dlg->SetPackageFileChooser([&](QWidget*) {
        ++chooserCalls;
        return QString();
    });
    dlg->OnBnClickedPing();
    dlg->OnBnClickedGetP2p();
    dlg->OnBnClickedModifyIp();
    dlg->OnBnClickedAddFile();
    dlg->OnBnClickedUpgrade();
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_FALSE(dlg->IsUpgradeRunning());
    EXPECT_EQ(Ip(IDC_IP_GATEWAY)->GetAddress(), 0u) << "no gateway default: 修改IP did not run";
    EXPECT_TRUE(messages.empty());

    state->Release();
    ASSERT_TRUE(WaitUntil([&] { return !messages.empty(); }));
    EXPECT_FALSE(dlg->IsDeviceCommandRunning());
    EXPECT_EQ(state->calls, 1);
    EXPECT_EQ(state->checkedIp, ParseDottedIp("127.0.0.42"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("could not check: no ICMP socket"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    for (int id : kDeviceCommandButtons)
        EXPECT_TRUE(Button(id)->isEnabled()) << id;
}

struct WebPageCase {
    const char* name;
    const char* address;
    const char* port;
    const char* url; // nullptr: nothing opens
};

void PrintTo(const WebPageCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebPageTest : public DeviceCommandTest, public ::testing::WithParamInterface<WebPageCase> {};

TEST_P(WebPageTest, DoubleClickOpensOnlyADeviceAddress)
{
    const WebPageCase& c = GetParam();
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.0.5", 5));
    List().SetItemText(0, kColIp, c.address);
    List().SetItemText(0, kColHttpPort, c.port);
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowPoint(0));
    QStringList expected;
    if (c.url)
        expected << c.url;
    EXPECT_EQ(opened, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WebPageTest,
    ::testing::Values(WebPageCase{"port_8080", "127.0.0.5", "8080", "http://127.0.0.5:8080"},
                      WebPageCase{"port_80", "127.0.0.5", "80", "http://127.0.0.5:80"},
                      WebPageCase{"host_name", "evil.example", "80", nullptr},
                      WebPageCase{"user_info", "127.0.0.5@evil.example", "80", nullptr},
                      WebPageCase{"path_in_port", "127.0.0.5", "80/x", nullptr},
                      WebPageCase{"port_0", "127.0.0.5", "0", nullptr},
                      WebPageCase{"port_65536", "127.0.0.5", "65536", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a test's opener the desktop's xdg-open gets the page, and neither it nor
// the browser it starts sees the device login.
TEST_F(DeviceCommandTest, TheOpenerGetsNoLogin)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString record = folder.filePath(QStringLiteral("record"));
    QFile script(folder.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Written under another name and renamed, so that the test never reads half a record.
    script.write(QStringLiteral("#!/bin/sh\n{ printf 'url=%s\\n' \"$1\"; env; } > '%1.part'\nmv '%1.part' '%1'\n")
                     .arg(record)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", folder.path().toUtf8() + ":/usr/bin:/bin");
    qputenv("TRELVIK_DEVICE_PASSWORD", "Env-Secret-9");
    qputenv("TRELVIK_DEVICE_USER", "env-user");
    dlg->SetUrlOpener({});
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.0.5", 5));
    List().SetItemText(0, kColHttpPort, "80");
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowPoint(0));
    qputenv("PATH", savedPath);
    qunsetenv("TRELVIK_DEVICE_PASSWORD");
    qunsetenv("TRELVIK_DEVICE_USER");

    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(record); }, test::Scaled(60s))) << "xdg-open was not started";
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    QByteArray text = recorded.readAll();
    EXPECT_TRUE(text.startsWith("url=http://127.0.0.5:80\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPATH=")) << text.toStdString();
    EXPECT_FALSE(text.contains("TRELVIK_DEVICE_PASSWORD")) << text.toStdString();
    EXPECT_FALSE(text.contains("TRELVIK_DEVICE_USER")) << text.toStdString();
    EXPECT_FALSE(text.contains("Env-Secret-9")) << text.toStdString();
}

TEST_F(DeviceCommandTest, WebPageOfTheRowUnderTheMouseOrOfEverySelectedRow)
{
    for (uint8_t i = 1; i <= 4; ++i)
        dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.0." + std::to_string(i), i));
    List().SetItemText(1, kColHttpPort, "8081");
    List().SetItemText(2, kColHttpPort, "none");

    SelectRows({0});
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowPoint(1));
    EXPECT_EQ(opened, QStringList({"http://127.0.0.2:8081"})) << "the row under the mouse, not the selection";

    opened.clear();
    QPoint below = RowPoint(3) + QPoint(0, 3 * List().rowHeight(3));
    ASSERT_EQ(List().HitTest(below), -1);
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, below);
    EXPECT_TRUE(opened.isEmpty());

    // The hidden Open Web command: every selected row in order, the bad one skipped.
    SelectRows({3, 1, 2});
    dlg->OnBnClickedOpenWeb();
    EXPECT_EQ(opened, QStringList({"http://127.0.0.2:8081", "http://127.0.0.4:80"}));
    EXPECT_TRUE(messages.empty());
}

// Rows whose address no device can hold, or that claim this host though their
// reply came from elsewhere: every device command refuses them with a message
// and connects nowhere; the same address from a loopback reply is served.
TEST_F(DeviceCommandTest, WebCommandsRefuseRowsNoDeviceCanHold)
{
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    HttpTimeouts timeouts;
    timeouts.connect = 2s;
    timeouts.idle = 200ms;
    timeouts.total = 5s;
    dlg->SetHttpTimeouts(timeouts);
    struct Case {
        const char* address;
        const char* replyFrom;
    };
    const Case cases[] = {{"0.0.0.0", "127.0.0.1"},     {"224.0.0.1", "127.0.0.1"},
                          {"255.255.255.255", "127.0.0.1"}, {"127.0.0.1", "192.168.1.9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        dlg->AddDeviceReply(MakeReply("IPCAMERA", c.address, static_cast<uint8_t>(List().GetItemCount() + 1)));
        int row = List().GetItemCount() - 1;
        List().SetItemText(row, kColHttpPort, QString::number(listener.PortNumber()));
        dlg->SetRowReplyFrom(row, ParseDottedIp(c.replyFrom));
        SelectRows({row});
        for (int id : {IDC_BT_GET_FIRM_VER, IDC_BT_GET_P2P, IDC_BT_SET_P2P}) {
            messages.clear();
            QTest::mouseClick(Button(id), Qt::LeftButton);
            EXPECT_FALSE(dlg->IsDeviceCommandRunning()) << id;
            ASSERT_EQ(messages.size(), 1u) << id;
            EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.address))) << messages[0].text.toStdString();
            EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
        }
        messages.clear();
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowPoint(row));
        EXPECT_EQ(messages.size(), 1u);
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(listener.Accepted(), 0) << "a refused row was connected to";

    // This host from a reply that came from loopback: a device on this machine.
    dlg->AddDeviceReply(MakeReply("IPCAMERA", "127.0.0.1", 99));
    int local = List().GetItemCount() - 1;
    List().SetItemText(local, kColHttpPort, QString::number(listener.PortNumber()));
    dlg->SetRowReplyFrom(local, ParseDottedIp("127.0.0.1"));
    SelectRows({local});
    messages.clear();
    RunCommand(IDC_BT_GET_FIRM_VER);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(listener.Accepted(), 1);
}

TEST_F(DeviceCommandTest, PingRefusesAddressesNoDeviceCanHold)
{
    std::atomic<int> calls{0};
    dlg->SetAddressChecker([&calls](uint32_t, std::chrono::milliseconds) {
        ++calls;
        return AddressCheck{PingOutcome::kNoAnswer, "IP地址可用"};
    });
    for (const char* address : {"0.0.0.0", "224.0.0.1", "240.0.0.1", "255.255.255.255"}) {
        messages.clear();
        Ip(IDC_IP_NEW)->SetAddress(ParseDottedIp(address));
        QTest::mouseClick(Button(IDC_BT_PING), Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u) << address;
        EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(address))) << messages[0].text.toStdString();
    }
    EXPECT_EQ(calls, 0);
    // The user typed it: this host may be checked.
    messages.clear();
    Ip(IDC_IP_NEW)->SetAddress(ParseDottedIp("127.0.0.9"));
    RunCommand(IDC_BT_PING);
    EXPECT_EQ(calls, 1);
}

// The sender stays with its row through sorts; a row whose address text is not
// the sender's address says so in its tooltip, the others show none.
TEST_F(DeviceCommandTest, RowsFromAnotherSenderCarryATooltipThroughSorts)
{
    struct Case {
        const char* address;
        const char* replyFrom; // nullptr: not known
        bool marked;
    };
    const Case cases[] = {{"10.0.0.3", "10.0.0.3", false},
                          {"10.0.0.1", "192.168.7.7", true},
                          {"10.0.0.2", nullptr, false},
                          {"10.0.0.4", "10.0.0.40", true}};
    for (const Case& c : cases) {
        dlg->AddDeviceReply(MakeReply("IPCAMERA", c.address, static_cast<uint8_t>(List().GetItemCount() + 1)));
        dlg->SetRowReplyFrom(List().GetItemCount() - 1, c.replyFrom ? ParseDottedIp(c.replyFrom) : 0);
    }
    auto check = [&](const char* when) {
        for (const Case& c : cases) {
            int row = FindRow(QString::fromUtf8(c.address));
            ASSERT_GE(row, 0) << c.address;
            EXPECT_EQ(List().GetItemData(row)->dwReplyFrom, c.replyFrom ? ParseDottedIp(c.replyFrom) : 0u)
                << when << " " << c.address;
            QString tip = List().model()->data(List().model()->index(row, kColModel), Qt::ToolTipRole).toString();
            EXPECT_EQ(!tip.isEmpty(), c.marked) << when << " " << c.address << ": " << tip.toStdString();
            if (c.marked) {
                EXPECT_TRUE(tip.contains(QString::fromUtf8(c.address))) << tip.toStdString();
                EXPECT_TRUE(tip.contains(QString::fromUtf8(c.replyFrom))) << tip.toStdString();
            }
        }
    };
    check("as added");
    List().OnColumnClick(kColIp);
    ASSERT_EQ(List().GetItemText(0, kColIp), QStringLiteral("10.0.0.1"));
    check("sorted by address");
    List().OnColumnClick(kColIp);
    ASSERT_EQ(List().GetItemText(0, kColIp), QStringLiteral("10.0.0.4"));
    check("sorted the other way");
}

// A third-party ONVIF camera beside a family device: listed, opened in the browser
// on a double-click, and refused by every command of the family's protocol.
class OnvifRowTest : public DeviceCommandTest {
protected:
    static void SetUpTestSuite()
    {
        fleet = new SimFleet({"--count", "1", "--base-ip", "127.0.75.1", "--http-port", "0", "--onvif", "1"});
    }
    static void TearDownTestSuite()
    {
        delete fleet;
        fleet = nullptr;
    }

    static inline SimFleet* fleet = nullptr;
};

TEST_F(OnvifRowTest, ListedOpenedAndRefusedByTheFamilysCommands)
{
    ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
    QTest::mouseClick(Button(IDC_BT_SEARCH), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return FindRow("127.0.75.1") >= 0 && FindRow("127.0.75.2") >= 0; }));
    int camera = FindRow("127.0.75.2");
    EXPECT_EQ(List().GetItemText(camera, kColType), QStringLiteral("ONVIF"));
    EXPECT_EQ(List().GetItemText(camera, kColMac), QStringLiteral("00:1A:2B:00:00:02"));
    EXPECT_FALSE(dlg->IsOnvifRow(FindRow("127.0.75.1")));
    QString port = List().GetItemText(camera, kColHttpPort);

    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowPoint(camera));
    EXPECT_EQ(opened, QStringList({"http://127.0.75.2:" + port})) << "the XAddr's host and port";

    const QString refusal = QString::fromStdString(OnvifRowRefusal());
    SelectRows({camera});
    ClickRow(camera);
    for (int id : {IDC_BT_MODIFY_IP, IDC_BT_GET_FIRM_VER, IDC_BT_GET_P2P, IDC_BT_SET_P2P, IDC_BT_UPGRADE}) {
        messages.clear();
        QTest::mouseClick(Button(id), Qt::LeftButton);
        EXPECT_FALSE(dlg->IsDeviceCommandRunning()) << "button " << id;
        ASSERT_EQ(messages.size(), 1u) << "button " << id;
        EXPECT_EQ(messages[0].text, refusal) << "button " << id;
        EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    }
    messages.clear();
    dlg->OpenBatchAddressDialog();
    ASSERT_EQ(messages.size(), 1u) << "批量修改IP";
    EXPECT_EQ(messages[0].text, refusal);
}

} // namespace
} // namespace trelvik
