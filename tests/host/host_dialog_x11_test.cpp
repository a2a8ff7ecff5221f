// The dialog in this process on a virtual X display: the host's messages come
// from another X client, the hand-off goes to trelvik-test-host windows.
#include "ui/qt/host_link.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "discovery/discovery_packet.h"
#include "tests/gui/dialog_harness.h"
#include "tests/support/qt_wait.h"
#include "x11_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string_view>

namespace trelvik {
namespace {

using test::MessageLine;
using test::TestHost;
using test::WaitUntil;
using test::XClient;
using namespace std::chrono_literals;

struct Row {
    const char* type;
    const char* ip;
    uint32_t rtspPort;
    uint8_t dvsType;
};

// Addresses are texts in the list only: nothing here sends to them.
constexpr Row kRows[] = {
    {"IPCAMERA", "10.0.0.1", 554, 0}, {"NVR", "127.0.5.2", 554, 0},     {"DVS", "127.0.5.3", 8554, 2},
    {"DECODER", "127.0.5.4", 554, 0}, {"NVR", "127.0.5.5", 554, 0},     {"DECODER", "127.0.5.6", 1554, 0},
};

// The caller supplies the last MAC byte because the other five are the same in each reply. SetUp
// passes 1 to 6 for the six rows, and the close test passes 0x77 for the reply it adds later.
ReplyBlock Reply(const Row& row, uint8_t macLast)
{
    SearchReplyFields fields;
    fields.devType = row.type;
    fields.ipAddr = row.ip;
    fields.mac = {0x00, 0x1A, 0x2B, 0x00, 0x05, macLast};
    fields.model = "TRV-HOST";
    fields.httpPort = 80;
    fields.rtspPort = row.rtspPort;
    fields.dvsType = row.dvsType;
    return BuildSearchReply(fields);
}

// Counts the entries in /proc/self/fd whose link target starts with "socket:". That takes in every
// socket of the process, the X connections too, so only the difference between two calls means
// something.
int SocketDescriptors()
{
    int sockets = 0;
    QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed here: these links point to names such as "socket:[123]" that are no
    // real paths, and QDir lists broken links only with that flag.
    for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[256] = {};
        QByteArray path = fds.filePath(name).toLocal8Bit();
        // readlink adds no terminating zero, so the text is taken by its returned length. It
        // returns -1 for a descriptor closed since the listing, and that entry is skipped.
        ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).starts_with("socket:"))
            ++sockets;
    }
    return sockets;
}

class HostDialogTest : public test::DialogHarness {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once and the test body does not run, but TearDown still does,
        // with no folder stored and no dialog opened.
        if (!test::HaveVirtualDisplay())
            GTEST_SKIP() << test::VirtualDisplayProblem().toStdString();
        ASSERT_TRUE(m_folder.isValid());
        // config.ini is read from the current folder: this test's own.
        m_previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_folder.path()));
        x = std::make_unique<XClient>(test::VirtualDisplayName());
        ASSERT_TRUE(x->Connected());
        OpenDialog({}, Shown::kExposed);
        for (std::size_t i = 0; i < std::size(kRows); ++i)
            dlg->AddDeviceReply(Reply(kRows[i], static_cast<uint8_t>(i + 1)));
        // Later tests name rows by number, so all six replies must have become rows before they
        // start.
        ASSERT_EQ(List().GetItemCount(), static_cast<int>(std::size(kRows)));
    }

    // The dialog goes first, while its folder is still the current one. The old folder is then
    // restored before m_folder is destroyed and its directory removed. After a skipped SetUp there
    // is no folder to restore.
    void TearDown() override
    {
        dlg.reset();
        if (!m_previousFolder.isEmpty())
            QDir::setCurrent(m_previousFolder);
    }

    // HostTitleTest calls this with the dialog already open and still expects the title to count,
    // so the file must be read no earlier than that.
    void WriteConfig(const char* text)
    {
        QFile file(m_folder.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // X window ids fit in 32 bits, so narrowing Qt's wider WId loses nothing.
    uint32_t DialogWindow() { return static_cast<uint32_t>(dlg->winId()); }

    // What the host client does to run the hidden 添加 button.
    bool SendAddCommand() { return x->SendWindowMessage(DialogWindow(), WM_COMMAND, 1002, 0); }

    // Lets the dialog handle what reached it until `host` has heard something.
    bool WaitForHandOff(TestHost& host)
    {
        // True at the first message, so with several selected rows it does not show that all of
        // them have arrived.
        return WaitUntil([&] { return !host.Received().isEmpty(); });
    }

    QTemporaryDir m_folder;
    // Empty until SetUp is about to change the folder, which TearDown uses to tell whether there
    // is anything to restore.
    QString m_previousFolder;
    std::unique_ptr<XClient> x;
};

TEST_F(HostDialogTest, SelectedRowsGoToTheHostInRowOrder)
{
    TestHost host(QStringLiteral(" Dravok"));
    ASSERT_TRUE(host.Ready()) << host.Output().toStdString();
    SelectRows({5, 0, 2});

    ASSERT_TRUE(SendAddCommand());
    ASSERT_TRUE(WaitForHandOff(host));
    // wParam: the address, first octet on top; lParam: RTSP port << 8 | type << 4 | DVS type.
    EXPECT_EQ(host.ReceivedBeforeMarker(*x), (QStringList{
                                                  MessageLine(1224, 0x0A000001, (554 << 8) | (3 << 4)),
                                                  MessageLine(1224, 0x7F000503, (8554 << 8) | (1 << 4) | 2),
                                                  MessageLine(1224, 0x7F000506, (1554 << 8) | (4 << 4)),
                                              }));
    EXPECT_TRUE(messages.empty());
}

struct TitleCase {
    const char* name;
    const char* config; // nullptr: no config.ini
    const char* hostTitle;
    bool wmNameOnly;
    const char* decoyTitle; // a window the hand-off must not reach
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in
// failures. Without it the struct would be shown as raw bytes.
void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the harness.
class HostTitleTest : public HostDialogTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(HostTitleTest, TheHandOffFindsTheWindowByItsTitle)
{
    const TitleCase& c = GetParam();
    if (c.config)
        WriteConfig(c.config);
    TestHost host(QString::fromUtf8(c.hostTitle), c.wmNameOnly);
    TestHost decoy(QString::fromUtf8(c.decoyTitle));
    // Both windows must exist before the Add command, or a wrong lookup could miss the decoy and
    // pass unnoticed.
    ASSERT_TRUE(host.Ready() && decoy.Ready()) << host.Output().toStdString() << decoy.Output().toStdString();
    SelectRows({1});

    ASSERT_TRUE(SendAddCommand());
    ASSERT_TRUE(WaitForHandOff(host)) << "nothing reached the window titled \"" << c.hostTitle << "\"";
    EXPECT_EQ(host.ReceivedBeforeMarker(*x), QStringList{MessageLine(1224, 0x7F000502, (554 << 8) | (5 << 4))});
    // Checked after the host has its message, so the hand-off has taken place and an empty list is
    // not just a matter of looking too early.
    EXPECT_EQ(decoy.ReceivedBeforeMarker(*x), QStringList{});
}

// Each decoy bears a title that a wrong lookup would pick, such as "Dravok" without its leading
// blank or "Padded" without its quoted blanks. The quoted case also writes the section and key in
// the other letter case. The names become test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Titles, HostTitleTest,
    ::testing::Values(
        TitleCase{"named_in_config", "[STRING]\nclient=My Host\n", "My Host", false, " Dravok"},
        TitleCase{"no_file_gives_the_default_with_its_blank", nullptr, " Dravok", false, "Dravok"},
        TitleCase{"empty_value_gives_the_default", "[STRING]\nclient=\n", " Dravok", false, ""},
        TitleCase{"other_section_gives_the_default", "[OTHER]\nclient=My Host\n", " Dravok", false, "My Host"},
        TitleCase{"other_key_gives_the_default", "[STRING]\nhost=My Host\n", " Dravok", false, "My Host"},
        TitleCase{"quotes_keep_the_blanks", "[string]\nCLIENT = \" Padded \"\n", " Padded ", false, "Padded"},
        TitleCase{"wm_name_when_there_is_no_net_wm_name", "[STRING]\nclient=H\xC3\xB4te \xC3\x9C\n",
                  "H\xC3\xB4te \xC3\x9C", true, " Dravok"},
        TitleCase{"chinese_title", "[STRING]\nclient=\xE4\xB8\xBB\xE6\x9C\xBA\n", "\xE4\xB8\xBB\xE6\x9C\xBA", false,
                  " Dravok"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SilentCase {
    const char* name;
    const char* hostTitle;
    std::vector<int> selected;
};

void PrintTo(const SilentCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostSilentTest : public HostDialogTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(HostSilentTest, NothingIsSentAndNothingShown)
{
    const SilentCase& c = GetParam();
    TestHost host(QString::fromUtf8(c.hostTitle));
    ASSERT_TRUE(host.Ready()) << host.Output().toStdString();
    SelectRows(c.selected);

    // Called directly rather than by message: the handler has returned before the next line, and
    // there is no arrival to wait for.
    dlg->OnBnClickedAdd();
    EXPECT_EQ(host.ReceivedBeforeMarker(*x), QStringList{});
    EXPECT_TRUE(messages.empty());
}

// No case writes a config.ini, so the default title applies. The first has selected rows but no
// window of that title, the second has the window but no rows.
INSTANTIATE_TEST_SUITE_P(Cases, HostSilentTest,
                         ::testing::Values(SilentCase{"no_host_window", "Somebody Else", {0, 1}},
                                           SilentCase{"no_selected_row", " Dravok", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

class HostCloseTest : public HostDialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HostCloseTest, HostCloseEndsOnlyASoftModeProgram)
{
    bool soft = GetParam();
    dlg->SetSoftMode(soft);
    TestHost host(QStringLiteral(" Dravok"));
    ASSERT_TRUE(host.Ready()) << host.Output().toStdString();
    // A search first: the close has a socket and a running receive thread to end.
    dlg->OnBnClickedSearch();
    // The search's own thread opens the sockets.
    ASSERT_TRUE(test::WaitUntil([&] { return dlg->Transport().LiveSockets().size() == 1u; }));
    ASSERT_TRUE(dlg->Transport().IsReceiving());
    // Counted once the search sockets are open. The soft branch expects two fewer than this, the
    // normal branch the same number.
    int socketsBefore = SocketDescriptors();

    ASSERT_TRUE(x->SendWindowMessage(DialogWindow(), WM_HOST_CLOSE, 0, 0));
    if (soft) {
        ASSERT_TRUE(WaitUntil([&] { return dlg->HasShutDown(); }));
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_FALSE(dlg->Transport().IsReceiving()) << "the receive thread has ended";
        EXPECT_TRUE(dlg->Transport().LiveSockets().empty());
        // The family's search socket and the WS-Discovery one.
        EXPECT_EQ(SocketDescriptors(), socketsBefore - 2) << "the search sockets are closed";
    } else {
        // The close came first; a hand-off after it shows the dialog still at work.
        // The search emptied the list; other simulators on the machine may answer it.
        dlg->AddDeviceReply(Reply(kRows[0], 0x77));
        // Answers from other simulators may have taken earlier rows, so the row is found by its
        // address. If it is absent, row ends equal to the item count and the assertion after the
        // loop fails.
        int row = 0;
        while (row < List().GetItemCount() && List().GetItemText(row, kColIp) != QStringLiteral("10.0.0.1"))
            ++row;
        ASSERT_LT(row, List().GetItemCount());
        SelectRows({row});
        ASSERT_TRUE(SendAddCommand());
        ASSERT_TRUE(WaitForHandOff(host));
        EXPECT_EQ(host.ReceivedBeforeMarker(*x), QStringList{MessageLine(1224, 0x0A000001, (554 << 8) | (3 << 4))});
        // X keeps the order of one client's messages to a window, so the close had reached the
        // dialog before the command whose hand-off has just arrived.
        EXPECT_FALSE(dlg->HasShutDown());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->Transport().IsReceiving());
        EXPECT_EQ(dlg->Transport().LiveSockets().size(), 1u);
        EXPECT_EQ(SocketDescriptors(), socketsBefore);
    }
    EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, HostCloseTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "soft" : "normal"); });

// Soft mode is on so that a close wrongly accepted would show. Each stray message would leave its
// own trace: a shut-down dialog, an emptied list or an extra hand-off.
TEST_F(HostDialogTest, OnlyTheHostsTwoMessagesAreActedOn)
{
    dlg->SetSoftMode(true);
    TestHost host(QStringLiteral(" Dravok"));
    ASSERT_TRUE(host.Ready()) << host.Output().toStdString();
    SelectRows({3});
    uint32_t window = DialogWindow();
    // The close under another message type, and in other formats.
    ASSERT_TRUE(x->SendClientMessage(window, "_TRELVIK_OTHER_MESSAGE", 32, {WM_HOST_CLOSE, 0, 0}));
    ASSERT_TRUE(x->SendClientMessage(window, "_TRELVIK_WINDOW_MESSAGE", 16, {WM_HOST_CLOSE, 0, 0}));
    ASSERT_TRUE(x->SendClientMessage(window, "_TRELVIK_WINDOW_MESSAGE", 8, {WM_HOST_CLOSE, 0, 0}));
    // Other commands: the search button (it would empty the list), the Add
    // button with another notification, the Add button's id as another message.
    ASSERT_TRUE(x->SendWindowMessage(window, WM_COMMAND, 1001, 0));
    // 1002 | (1 << 16) is 66538. Its low half is still the Add button's id, so a handler that
    // looked at those 16 bits alone would hand the row over a second time.
    ASSERT_TRUE(x->SendWindowMessage(window, WM_COMMAND, 1002 | (1u << 16), 0));
    ASSERT_TRUE(x->SendWindowMessage(window, 1025, 1002, 0));

    // Sent last, so its hand-off also marks the point where the stray messages before it have been
    // through the dialog.
    ASSERT_TRUE(SendAddCommand());
    ASSERT_TRUE(WaitForHandOff(host));
    EXPECT_EQ(host.ReceivedBeforeMarker(*x), QStringList{MessageLine(1224, 0x7F000504, (554 << 8) | (4 << 4))});
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_EQ(List().GetItemCount(), static_cast<int>(std::size(kRows)));
}

} // namespace
} // namespace trelvik
