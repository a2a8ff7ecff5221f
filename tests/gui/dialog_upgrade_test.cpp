// The upgrade buttons driven as a user would: the package choice and its path
// rules, and upgrades to simulated devices on loopback with their outcomes.
#include "frontend/dialog_template.h"
#include "ui/qt/host_link.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/upgrade_package.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/discovery_packet.h"
#include "platform/ipv4.h"
#include "dialog_harness.h"
#include "gui_test_support.h"
#include "tests/support/loopback_listener.h"
#include "sim/crc32.h"
#include "upgrade/upgrade_messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <random>

// Readable failures: QString is found by ADL in the global namespace.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace trelvik {
namespace {

using test::Control;
using test::SimFleet;
using test::Texts;
using test::WaitUntil;
using namespace std::chrono_literals;

QString Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

const QString kStart = Text(kUpgradeStartMessage);
const QString kCancelQuestion = QStringLiteral("正在上传升级文件。取消升级并关闭窗口吗？");
const QString kCancelled = Text(kUpgradeCancelledMessage);
const QString kSuccess = Text(kUpgradeSuccessMessage);
const QString kFormatError = Text(kUpgradeFormatErrorMessage);
const QString kNetworkError = Text(kUpgradeNetworkErrorMessage);

class UpgradeDialogTest : public test::DialogHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ClearPackagePath(); // the buffer is the program's, not one dialog's
        Open({});
    }

    void Open(CTrelvikDlg::Options options)
    {
        CreateDialog(std::move(options));
        dlg->SetPackageFileChooser([this](QWidget*) {
            ++chooserCalls;
            return chosen;
        });
        ShowDialog();
    }

    void OpenWithCodePage(const std::string& codePage)
    {
        Settings settings;
        settings.deviceCodePage = codePage;
        settings.interfaces = "127.0.0.1";
        CTrelvikDlg::Options options;
        options.settings = settings;
        Open(std::move(options));
    }

    QString WritePackage(const QString& name, QByteArray bytes)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }

    static QByteArray RandomBytes(qsizetype size, const QByteArray& prefix = {})
    {
        std::mt19937 random(static_cast<unsigned>(size));
        QByteArray bytes = prefix;
        while (bytes.size() < size)
            bytes.append(static_cast<char>(random() & 0xFF));
        return bytes;
    }

    void Choose(const QString& path)
    {
        chosen = path;
        QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_ADD_FILE), Qt::LeftButton);
    }

    // A listed device at `ip` whose HTTP port is `port`; returns its row.
    int AddDevice(const std::string& ip, int port)
    {
        SearchReplyFields fields;
        fields.devType = "IPCAMERA";
        fields.ipAddr = ip;
        fields.mac = {0x00, 0x1A, 0x2B, 0x00, 0x01, static_cast<uint8_t>(List().GetItemCount() + 1)};
        fields.model = "TRV-UPGRADE";
        fields.httpPort = static_cast<uint32_t>(port);
        dlg->AddDeviceReply(BuildSearchReply(fields));
        return List().GetItemCount() - 1;
    }

    void ClickUpgrade() { QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_UPGRADE), Qt::LeftButton); }

    bool WaitForOutcome(std::size_t count = 2)
    {
        return WaitUntil([&] { return messages.size() >= count && !dlg->IsUpgradeRunning(); });
    }

    QLabel* UpgradeState() { return Control<QLabel>(dlg.get(), IDC_ST_UPGRADE_STATE); }
    QLineEdit* PathField() { return Control<QLineEdit>(dlg.get(), IDC_ED_FILE_PATH); }
    static std::string StoredBytes() { return std::string(m_szFilePath, ::strnlen(m_szFilePath, kFilePathBytes)); }

    QTemporaryDir dir;
    QString chosen;
    int chooserCalls = 0;
};

// The chooser is the one place the user names a package: it must show the
// filter's own text yet list both kinds of package.
TEST_F(UpgradeDialogTest, ChooserShowsTheOneFilterAndStartsAtHome)
{
    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    ConfigurePackageFileDialog(chooser);
    EXPECT_EQ(chooser.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(chooser.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(QDir(chooser.directory()).canonicalPath(), QDir(QDir::homePath()).canonicalPath());
    auto* filters = chooser.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(filters, nullptr);
    ASSERT_EQ(filters->count(), 1);
    EXPECT_EQ(filters->itemText(0), QString::fromUtf8(kPackageFileFilter));

    for (const char* name : {"a.package", "b.PKG", "c.txt", "d.pkg"})
        WritePackage(QString::fromLatin1(name), "x");
    auto* model = chooser.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    chooser.setDirectory(dir.path());
    auto offered = [&] {
        QModelIndex root = model->index(dir.path());
        QStringList names;
        for (int i = 0; i < model->rowCount(root); ++i) {
            QModelIndex index = model->index(i, 0, root);
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << model->fileName(index);
        }
        names.sort();
        return names;
    };
    // Matching ignores case, as the system's own file dialog does.
    const QStringList expected{"a.package", "b.PKG", "d.pkg"};
    WaitUntil([&] { return offered() == expected; });
    EXPECT_EQ(offered(), expected);
}

struct PathCase {
    const char* name;
    const char* codePage;
    QString path;
    PackagePathProblem problem;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathTest : public UpgradeDialogTest, public ::testing::WithParamInterface<PathCase> {};

// The buffer holds 199 bytes of the device code page; a path is stored whole or refused.
TEST_P(PathTest, PathIsStoredWholeOrRefused)
{
    const PathCase& c = GetParam();
    OpenWithCodePage(c.codePage);
    QString earlier = WritePackage(QStringLiteral("earlier.package"), "x");
    Choose(earlier);
    ASSERT_EQ(PathField()->text(), earlier);

    Choose(c.path);
    EXPECT_EQ(chooserCalls, 2);
    if (c.problem == PackagePathProblem::kNone) {
        std::string expected;
        ASSERT_TRUE(dlg->DeviceCodec().FromUtf8(c.path.toStdString(), expected));
        EXPECT_EQ(StoredBytes(), expected);
        EXPECT_EQ(PathField()->text(), c.path);
        EXPECT_EQ(StoredPackagePath(dlg->DeviceCodec()).string(), QFile::encodeName(c.path).toStdString());
        EXPECT_TRUE(messages.empty());
    } else {
        EXPECT_EQ(StoredBytes(), "") << "never cut";
        EXPECT_EQ(PathField()->text(), QString()) << "the field shows no path that will not be sent";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, PackagePathProblemMessage(c.problem, dlg->DeviceCodec()));
    }
}

const QString kCjk = QStringLiteral("升");

INSTANTIATE_TEST_SUITE_P(
    Paths, PathTest,
    ::testing::Values(
        PathCase{"ascii_199_bytes", "UTF-8", "/" + QString(198, u'a'), PackagePathProblem::kNone},
        PathCase{"ascii_200_bytes", "UTF-8", "/" + QString(199, u'a'), PackagePathProblem::kTooLong},
        PathCase{"gbk_199_bytes", "GBK", "/" + kCjk.repeated(99), PackagePathProblem::kNone},
        PathCase{"gbk_200_bytes", "GBK", "/a" + kCjk.repeated(99), PackagePathProblem::kTooLong},
        PathCase{"utf8_counts_its_own_bytes", "UTF-8", "/" + kCjk.repeated(67), PackagePathProblem::kTooLong},
        PathCase{"not_in_latin1", "ISO-8859-1", QStringLiteral("/home/升级.package"), PackagePathProblem::kNotInCodePage},
        PathCase{"not_in_gbk", "GBK", QStringLiteral("/home/\U0001F600.package"), PackagePathProblem::kNotInCodePage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeDialogTest, CancelledChoiceLeavesNoPackageButTheFieldAsItWas)
{
    QString earlier = WritePackage(QStringLiteral("earlier.package"), "x");
    Choose(earlier);
    Choose(QString());
    EXPECT_EQ(StoredBytes(), "");
    EXPECT_EQ(PathField()->text(), earlier);
}

struct NoTransferCase {
    const char* name;
    bool selectRow;
    QByteArray package; // empty: no package chosen (the choice was cancelled)
    bool emptyFile;
    std::vector<QString> expected;
};

void PrintTo(const NoTransferCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoTransferTest : public UpgradeDialogTest, public ::testing::WithParamInterface<NoTransferCase> {};

// Failures found before any byte goes out: the network message, label 1023 as it was.
TEST_P(NoTransferTest, FailsWithTheNetworkMessage)
{
    const NoTransferCase& c = GetParam();
    if (c.emptyFile || !c.package.isEmpty())
        Choose(WritePackage(QStringLiteral("fw.package"), c.package));
    int row = AddDevice("127.0.0.1", 9);
    if (c.selectRow)
        ClickRow(row);
    ClickUpgrade();
    ASSERT_TRUE(WaitForOutcome(c.expected.size()));
    EXPECT_EQ(Texts(messages), c.expected);
    EXPECT_TRUE(UpgradeState()->isVisible());
    EXPECT_TRUE(Control<QPushButton>(dlg.get(), IDC_BT_UPGRADE)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoTransferTest,
    ::testing::Values(NoTransferCase{"no_row_selected", false, "package", false, {kNetworkError}},
                      NoTransferCase{"no_package_chosen", true, {}, false, {kStart, kNetworkError}},
                      NoTransferCase{"empty_package", true, {}, true, {kStart, kNetworkError}}),
    [](const auto& info) { return std::string(info.param.name); });

// A row selected without a click leaves 原IP as it started: the upgrade then
// fails as for an unreachable address and connects nowhere, not to this host.
TEST_F(UpgradeDialogTest, OrigIpNeverSetFailsWithoutConnectingAnywhere)
{
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    dlg->SetUpgradeTimeouts({2s, 2s, 2s});
    Choose(WritePackage(QStringLiteral("fw.package"), RandomBytes(4096)));
    int row = AddDevice("127.0.0.1", listener.PortNumber());
    List().selectRow(row);
    ASSERT_EQ(dlg->SelectedDeviceRows(), std::vector<int>{row});
    ASSERT_EQ(dlg->m_dwOrigIp, 0u);
    ClickUpgrade();
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kNetworkError}));
    EXPECT_EQ(listener.Accepted(), 0) << "the package went to this host";
}

// Rows whose address no device can hold, or that claim this host from elsewhere:
// refused with a message of their own, before the start message and any connection.
TEST_F(UpgradeDialogTest, RowsNoDeviceCanHoldAreRefusedBeforeTheStart)
{
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    dlg->SetUpgradeTimeouts({2s, 2s, 2s});
    Choose(WritePackage(QStringLiteral("fw.package"), RandomBytes(4096)));
    struct Case {
        const char* address;
        const char* replyFrom;
    };
    const Case cases[] = {
        {"0.0.0.0", "127.0.0.1"},     {"0.1.2.3", "127.0.0.1"},       {"224.0.0.1", "127.0.0.1"},
        {"240.1.2.3", "127.0.0.1"},   {"255.255.255.255", "127.0.0.1"}, {"127.0.0.1", "192.168.1.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        messages.clear();
        int row = AddDevice(c.address, listener.PortNumber());
        dlg->SetRowReplyFrom(row, ParseDottedIp(c.replyFrom));
        ClickRow(row);
        ClickUpgrade();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(c.address))) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.endsWith(QStringLiteral("未发送任何请求"))) << messages[0].text.toStdString();
        EXPECT_FALSE(dlg->IsUpgradeRunning());
    }
    // Several rows: one refused row stops them all before any transfer.
    messages.clear();
    int good = AddDevice("127.0.0.1", listener.PortNumber());
    dlg->SetRowReplyFrom(good, ParseDottedIp("127.0.0.1"));
    ClickRow(good);
    ClickRow(0, Qt::ControlModifier);
    ASSERT_EQ(dlg->SelectedDeviceRows().size(), 2u);
    ClickUpgrade();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("0.0.0.0"))) << messages[0].text.toStdString();
    EXPECT_EQ(listener.Accepted(), 0) << "a refused row was connected to";
}

// Upgrades to simulated devices: `good` answers, `silent` never acknowledges,
// `slow` reads the package slowly.
class UpgradeDeviceTest : public UpgradeDialogTest {
protected:
    static void SetUpTestSuite()
    {
        good = new SimFleet({"--count", "2", "--base-ip", "127.0.15.1", "--verbose"});
        silent = new SimFleet({"--count", "1", "--base-ip", "127.0.15.11", "--upgrade-no-ack"});
        slow = new SimFleet({"--count", "1", "--base-ip", "127.0.15.21", "--upgrade-slow-ms", "100", "--verbose"});
    }
    static void TearDownTestSuite()
    {
        for (SimFleet** fleet : {&good, &silent, &slow}) {
            delete *fleet;
            *fleet = nullptr;
        }
    }

    void SetUp() override
    {
        for (SimFleet* fleet : {good, silent, slow})
            ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
        UpgradeDialogTest::SetUp();
    }

    // Adds the fleet's device `n` (from 1) as the simulator announced it.
    int AddFleetDevice(SimFleet& fleet, int n)
    {
        QRegularExpression line(QStringLiteral("device %1 ip=(\\S+) .* http=(\\d+)").arg(n));
        QRegularExpressionMatch match = line.match(fleet.Output());
        EXPECT_TRUE(match.hasMatch()) << fleet.Output().toStdString();
        return AddDevice(match.captured(1).toStdString(), match.captured(2).toInt());
    }

    // The simulator's account of a package received whole by its device `n`.
    static QString Received(int n, const QByteArray& package, const char* reply)
    {
        std::uint32_t crc = sim::Crc32Update(0, package.constData(), static_cast<std::size_t>(package.size()));
        return QStringLiteral("upgrade device %1 bytes=%2 of=%2 crc32=%3 reply=%4")
            .arg(n)
            .arg(package.size())
            .arg(crc, 8, 16, QChar(u'0'))
            .arg(QString::fromLatin1(reply));
    }

    // `packageSize` tells this run's packages from earlier runs' in the fleet's output.
    void UpgradeThreeRows(qsizetype packageSize);

    static inline SimFleet* good = nullptr;
    static inline SimFleet* silent = nullptr;
    static inline SimFleet* slow = nullptr;
};

struct OutcomeCase {
    const char* name;
    QByteArray prefix;
    const char* reply;
    QString expected;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceOutcomeTest : public UpgradeDeviceTest, public ::testing::WithParamInterface<OutcomeCase> {};

// One selected row: the device's verdict as the specified message, the package
// received byte for byte, label 1023 hidden once every byte was sent. The file's
// name is outside ASCII, so the path goes through the code page and back.
TEST_P(DeviceOutcomeTest, OneRowGetsTheDevicesVerdict)
{
    const OutcomeCase& c = GetParam();
    OpenWithCodePage("GBK");
    QByteArray package = RandomBytes(200 * 1024 + 17, c.prefix);
    Choose(WritePackage(QStringLiteral("固件-%1.package").arg(QString::fromLatin1(c.name)), package));
    ASSERT_NE(StoredBytes(), "");
    ClickRow(AddFleetDevice(*good, 1));

    ClickUpgrade();
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, c.expected}));
    EXPECT_TRUE(good->WaitForOutput(Received(1, package, c.reply))) << good->Output().toStdString();
    EXPECT_FALSE(UpgradeState()->isVisible());
    EXPECT_FALSE(dlg->findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(Control<QPushButton>(dlg.get(), IDC_BT_UPGRADE)->isEnabled());
    EXPECT_NE(StoredBytes(), "") << "the package stays chosen for the next device";
}

INSTANTIATE_TEST_SUITE_P(Verdicts, DeviceOutcomeTest,
                         ::testing::Values(OutcomeCase{"accepted", {}, "@0@", kSuccess},
                                           OutcomeCase{"refused", "TRVBAD", "@1@", kFormatError}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeDeviceTest, SilentDeviceFailsWithinTheShortTimeouts)
{
    dlg->SetUpgradeTimeouts({300ms, 300ms, 300ms});
    Choose(WritePackage(QStringLiteral("fw.package"), RandomBytes(4096)));
    ClickRow(AddFleetDevice(*silent, 1));
    ClickUpgrade();
    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kNetworkError}));
    EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(UpgradeState()->isVisible()) << "no byte of the package was sent";
}

// Several rows: each device by its own row, not by the 原IP field, and one summary
// in the rows' order, whether they go one after another or several at a time.
void UpgradeDeviceTest::UpgradeThreeRows(qsizetype packageSize)
{
    dlg->SetUpgradeTimeouts({300ms, 300ms, 300ms});
    QByteArray package = RandomBytes(packageSize);
    Choose(WritePackage(QStringLiteral("fw.package"), package));
    std::vector<int> rows{AddFleetDevice(*good, 1), AddFleetDevice(*silent, 1), AddFleetDevice(*good, 2)};
    ClickRow(rows[0]);
    ClickRow(rows[1], Qt::ControlModifier);
    ClickRow(rows[2], Qt::ControlModifier);
    ASSERT_EQ(dlg->SelectedDeviceRows(), rows);
    dlg->m_dwOrigIp = ParseDottedIp("127.0.15.99"); // nobody there

    ClickUpgrade();
    ASSERT_TRUE(WaitForOutcome());
    QStringList summary;
    for (std::size_t i = 0; i < rows.size(); ++i)
        summary << QStringLiteral("%1:%2  %3")
                       .arg(List().GetItemText(rows[i], kColIp), List().GetItemText(rows[i], kColHttpPort),
                            i == 1 ? kNetworkError : kSuccess);
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, summary.join(u'\n')}));
    EXPECT_EQ(messages[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(good->WaitForOutput(Received(1, package, "@0@")));
    EXPECT_TRUE(good->WaitForOutput(Received(2, package, "@0@")));
}

TEST_F(UpgradeDeviceTest, SeveralRowsGoEachToTheirOwnDevice)
{
    UpgradeThreeRows(70 * 1024);
}

TEST_F(UpgradeDeviceTest, SeveralRowsAtATimeGiveTheSameOutcomes)
{
    Settings settings;
    settings.interfaces = "127.0.0.1";
    settings.upgradeParallel = 3;
    CTrelvikDlg::Options options;
    options.settings = settings;
    Open(std::move(options));
    UpgradeThreeRows(71 * 1024);
}

// A device that fails in the middle of the package: the same report as
// trelvik-cli gives, and the next row's device gets its package whole.
class MidStreamFaultTest : public UpgradeDeviceTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MidStreamFaultTest, FailsThatRowAloneAsTheCommandLineDoes)
{
    dlg->SetUpgradeTimeouts({1s, 1s, 1s});
    SimFleet faulty({"--count", "1", "--base-ip", "127.0.15.31", "--verbose", "--upgrade-fault", GetParam(),
                     "--upgrade-fault-at", "100005"});
    ASSERT_TRUE(faulty.Ready()) << faulty.Output().toStdString();
    // Far more than the socket buffers hold: the fault meets the sender still sending.
    QByteArray package = RandomBytes(16 << 20);
    Choose(WritePackage(QStringLiteral("fw.package"), package));
    std::vector<int> rows{AddFleetDevice(faulty, 1), AddFleetDevice(*good, 1)};
    ClickRow(rows[0]);
    ClickRow(rows[1], Qt::ControlModifier);

    ClickUpgrade();
    ASSERT_TRUE(WaitForOutcome());
    QStringList summary;
    for (std::size_t i = 0; i < rows.size(); ++i)
        summary << QStringLiteral("%1:%2  %3")
                       .arg(List().GetItemText(rows[i], kColIp), List().GetItemText(rows[i], kColHttpPort),
                            i == 0 ? kNetworkError : kSuccess);
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, summary.join(u'\n')}));
    EXPECT_TRUE(faulty.WaitForOutput(QRegularExpression(QStringLiteral(" fault$"),
                                                        QRegularExpression::MultilineOption)))
        << faulty.Output().toStdString();
    EXPECT_TRUE(good->WaitForOutput(Received(1, package, "@0@")));
}

INSTANTIATE_TEST_SUITE_P(Faults, MidStreamFaultTest, ::testing::Values("reset", "stall", "garbage"),
                         [](const auto& info) { return std::string(info.param); });

// While a device reads the package slowly the window thread is free, shows which
// device got how much, and starts no other command.
TEST_F(UpgradeDeviceTest, SlowTransferKeepsTheDialogResponsiveAndModal)
{
    QByteArray package = RandomBytes(32 * 1024);
    Choose(WritePackage(QStringLiteral("fw.package"), package));
    std::string stored = StoredBytes();
    int row = AddFleetDevice(*slow, 1);
    ClickRow(row);
    QString device = List().GetItemText(row, kColIp);
    // The fleet outlives one test, so earlier tests' transfers are in its output.
    qsizetype transfersBefore = slow->Output().count(QStringLiteral("upgrade device 1 "));

    ClickUpgrade();
    ASSERT_TRUE(dlg->IsUpgradeRunning()) << "the click returned before the transfer ended";
    auto* progress = dlg->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    // Every byte fits the socket buffers at once; the verdict waits for the slow reader.
    ASSERT_TRUE(WaitUntil([&] { return progress->text() == device + QStringLiteral("：32 / 32 KB"); }))
        << progress->text().toStdString();
    ASSERT_TRUE(dlg->IsUpgradeRunning());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_FALSE(UpgradeState()->isVisible()) << "hidden once all bytes were sent";

    for (int id : {IDC_BT_SEARCH, IDC_BT_MODIFY_IP, IDC_BT_PING, IDC_BT_ADD_FILE, IDC_BT_UPGRADE, IDC_BT_GET_FIRM_VER,
                   IDC_BT_GET_P2P, IDC_BT_SET_P2P, IDC_BT_CLOSE, IDC_LIST_DEVICE})
        EXPECT_FALSE(GetDlgItem(dlg.get(), id)->isEnabled()) << id;
    ClickUpgrade();
    dlg->OnBnClickedUpgrade();
    dlg->OnBnClickedAddFile();
    dlg->OnBnClickedBtGetFirmVer();
    dlg->OnBnClickedGetP2p();
    dlg->OnBnClickedPing();
    EXPECT_FALSE(dlg->IsDeviceCommandRunning());
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    answers.push_back(QMessageBox::Cancel); // closing offers to cancel; the user goes on
    dlg->close();
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(StoredBytes(), stored);
    EXPECT_EQ(List().GetItemCount(), 1) << "Enter searched";
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kCancelQuestion}));

    ASSERT_TRUE(WaitForOutcome(3));
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kCancelQuestion, kSuccess}));
    EXPECT_TRUE(slow->WaitForOutput(Received(1, package, "@0@")));
    EXPECT_EQ(slow->Output().count(QStringLiteral("upgrade device 1 ")), transfersBefore + 1) << "one transfer only";
    EXPECT_FALSE(progress->isVisible());
    for (int id : {IDC_BT_SEARCH, IDC_BT_UPGRADE, IDC_BT_CLOSE, IDC_LIST_DEVICE})
        EXPECT_TRUE(GetDlgItem(dlg.get(), id)->isEnabled()) << id;
    dlg->close();
    EXPECT_TRUE(dlg->HasShutDown());
}

// Handlers reached some other way than their rested controls (a menu, a timer, a
// call) do nothing while an upgrade runs; afterwards every control is as it was
// before, one disabled by DHCP included, and the handlers work again.
TEST_F(UpgradeDeviceTest, HandlersCalledDuringAnUpgradeDoNothingAndControlsComeBack)
{
    QStringList opened;
    dlg->SetUrlOpener([&](const QUrl& url) { opened << url.toString(); });
    QByteArray package = RandomBytes(32 * 1024 + 1);
    Choose(WritePackage(QStringLiteral("fw.package"), package));
    int other = AddFleetDevice(*good, 1);
    int row = AddFleetDevice(*slow, 1);
    QTest::mouseClick(Control<QCheckBox>(dlg.get(), IDC_CK_DHCP), Qt::LeftButton);
    ClickRow(row);
    std::map<int, bool> enabledBefore;
    for (const ControlTemplate& control : kDialog102Controls)
        enabledBefore[control.id] = GetDlgItem(dlg.get(), control.id)->isEnabled();
    ASSERT_FALSE(enabledBefore[IDC_IP_NEW]) << "DHCP disables the new address";
    uint32_t origIp = dlg->m_dwOrigIp;
    QPoint otherRow = List().visualRect(List().model()->index(other, kColIp)).center();

    ClickUpgrade();
    ASSERT_TRUE(dlg->IsUpgradeRunning());
    dlg->OnBnClickedOpenWeb();
    dlg->OnNMDblclkDeviceList(otherRow);
    dlg->OnNMClickDeviceList(otherRow);
    dlg->OnBnClickedBtGetFirmVer();
    dlg->OnBnClickedGetP2p();
    dlg->OnBnClickedSetP2p();
    dlg->OnBnClickedModifyIp();
    dlg->OnBnClickedPing();
    dlg->OnBnClickedSearch();
    dlg->OnBnClickedClose();
    EXPECT_TRUE(opened.isEmpty()) << opened.join(u' ').toStdString();
    EXPECT_EQ(dlg->m_dwOrigIp, origIp) << "a click on another row changed 原IP";
    EXPECT_FALSE(dlg->IsDeviceCommandRunning());
    EXPECT_EQ(List().GetItemCount(), 2) << "a search emptied the list";
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_EQ(Texts(messages), std::vector<QString>{kStart});
    EXPECT_TRUE(dlg->IsUpgradeRunning());
    for (const ControlTemplate& control : kDialog102Controls) {
        if (control.kind != ControlKind::kLabel) {
            EXPECT_FALSE(GetDlgItem(dlg.get(), control.id)->isEnabled()) << control.id;
        }
    }

    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kSuccess}));
    EXPECT_TRUE(slow->WaitForOutput(Received(1, package, "@0@")));
    for (const ControlTemplate& control : kDialog102Controls) {
        EXPECT_EQ(GetDlgItem(dlg.get(), control.id)->isEnabled(), enabledBefore[control.id]) << control.id;
    }
    dlg->OnBnClickedOpenWeb();
    EXPECT_EQ(opened.size(), 1) << "the web page opens again once the upgrade is over";
}

// The rule for a dialog destroyed right after 升级 (no window is left to ask or
// to show anything): the transfer runs whole, however early the destruction
// comes, and its outcome goes to standard error. A start message always has an
// outcome.
TEST_F(UpgradeDeviceTest, DestroyingTheDialogWaitsForTheTransfer)
{
    QByteArray package = RandomBytes(16 * 1024);
    Choose(WritePackage(QStringLiteral("late.package"), package));
    ClickRow(AddFleetDevice(*slow, 1));
    ClickUpgrade();
    ASSERT_TRUE(dlg->IsUpgradeRunning());
    ::testing::internal::CaptureStderr();
    dlg.reset();
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slow->WaitForOutput(Received(1, package, "@0@"))) << slow->Output().toStdString();
    EXPECT_EQ(Texts(messages), std::vector<QString>{kStart});
    EXPECT_NE(said.find(std::string(kUpgradeSuccessMessage)), std::string::npos) << said;
}

// Closing the window during an upgrade offers to cancel it; when the user does,
// the connection is cut at once, the outcome says the upgrade was cancelled, and
// the window closes after it.
TEST_F(UpgradeDeviceTest, ClosingDuringAnUpgradeCancelsItWhenTheUserSaysSo)
{
    QByteArray package = RandomBytes(4 * 1024 * 1024);
    Choose(WritePackage(QStringLiteral("big.package"), package));
    int row = AddFleetDevice(*slow, 1);
    ClickRow(row);
    QString device = List().GetItemText(row, kColIp);
    ClickUpgrade();
    auto* progress = dlg->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    // Some bytes went out: the device is being written to, not just connected.
    ASSERT_TRUE(WaitUntil([&] { return progress->value() > 0; }, test::Scaled(60s))) << progress->text().toStdString();

    answers.push_back(QMessageBox::Ok);
    dlg->close();
    ASSERT_TRUE(WaitForOutcome(3));
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kCancelQuestion, kCancelled}));
    EXPECT_EQ(messages[2].icon, QMessageBox::Warning);
    EXPECT_TRUE(dlg->HasShutDown()) << "the close came once the outcome was shown";
    EXPECT_FALSE(dlg->isVisible());
    QRegularExpression incomplete(QStringLiteral("upgrade device 1 bytes=\\d+ of=%1 .*incomplete").arg(package.size()));
    EXPECT_TRUE(slow->WaitForOutput(incomplete, test::Scaled(60s))) << slow->Output().toStdString();
}

// The host's close (6024) during an upgrade waits until the outcome has been
// shown, then closes; the transfer is not cut short.
TEST_F(UpgradeDeviceTest, HostCloseDuringAnUpgradeWaitsForTheOutcome)
{
    dlg->SetSoftMode(true);
    QByteArray package = RandomBytes(24 * 1024);
    Choose(WritePackage(QStringLiteral("host.package"), package));
    ClickRow(AddFleetDevice(*slow, 1));
    ClickUpgrade();
    ASSERT_TRUE(dlg->IsUpgradeRunning());
    dlg->WindowProc(WM_HOST_CLOSE, 0, 0);
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_TRUE(dlg->isVisible());

    ASSERT_TRUE(WaitForOutcome());
    EXPECT_EQ(Texts(messages), (std::vector<QString>{kStart, kSuccess}));
    EXPECT_TRUE(dlg->HasShutDown());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_TRUE(slow->WaitForOutput(Received(1, package, "@0@"))) << slow->Output().toStdString();
}

} // namespace
} // namespace trelvik
