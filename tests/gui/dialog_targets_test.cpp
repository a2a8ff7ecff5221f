// 搜索其他网段…: the list of search targets, checked and kept, and the unicast
// request that 搜索 then sends to each target, on loopback.
#include "frontend/dialog_template.h"
#include "ui/qt/search_targets_dialog.h"
#include "ui/qt/trelvik_dlg.h"
#include "discovery/discovery_packet.h"
#include "platform/ipv4.h"
#include "platform/socket_handle.h"
#include "tests/support/temp_folder.h"
#include "dialog_harness.h"
#include "gui_test_support.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace trelvik {
namespace {

using test::Control;
using test::WaitUntil;

// Each test gets a dialog whose settings file lies in a temporary folder, so an accepted list can
// be followed from the edit field through the dialog to the text on disk.
class DialogTargetsTest : public test::DialogHarness {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Valid());
        m_file = (m_folder.Path() / "trelvik.conf").string();
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before OpenDialog is given its path. DeviceUser is there to show that a later save
        // leaves other values alone.
        std::ofstream(m_file) << "[Trelvik]\nDeviceUser=operator\n";
        CTrelvikDlg::Options options;
        Settings settings;
        settings.interfaces = "127.0.0.1";
        options.settings = settings;
        options.settingsFile = m_file;
        OpenDialog(std::move(options));
    }

    // Goes through the menu's action rather than creating the window directly. Returns null when
    // no action has that object name, or when triggering it left no such window under the dialog.
    SearchTargetsDialog* OpenTargets()
    {
        std::unique_ptr<QMenu> menu(dlg->BuildDeviceListMenu());
        for (QAction* action : menu->actions())
            if (action->objectName() == QStringLiteral("searchTargetsAction")) {
                EXPECT_EQ(action->text(), QStringLiteral("搜索其他网段…"));
                action->trigger();
            }
        return dlg->findChild<SearchTargetsDialog*>();
    }

    std::string FileText()
    {
        std::ifstream in(m_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempFolder m_folder{"trelvik-targets"};
    std::string m_file;
};

TEST_F(DialogTargetsTest, RefusedListsStayOpenAndAcceptedOnesAreKept)
{
    SearchTargetsDialog* targets = OpenTargets();
    ASSERT_NE(targets, nullptr) << "the list's menu must open the targets window";
    struct Case {
        const char* text;
        const char* said;
    };
    // The first and last lists must be named in the fault text. The middle one is refused for its
    // sum: 65536 addresses in the /16 plus 256 in the /24 make 65792.
    const Case refused[] = {
        {"10.62.0.0/15", "10.62.0.0/15"},
        {"10.62.0.0/16, 10.64.0.0/24", "65792"},
        {"10.62.1.9-10.62.1.1", "10.62.1.9-10.62.1.1"},
    };
    // One window serves all the cases, so a refusal has to leave it open for the next text.
    for (const Case& c : refused) {
        targets->Edit()->setText(QString::fromUtf8(c.text));
        targets->accept();
        EXPECT_TRUE(targets->isVisible()) << c.text;
        EXPECT_FALSE(targets->Fault()->isHidden()) << c.text;
        EXPECT_TRUE(targets->Fault()->text().contains(QString::fromUtf8(c.said)))
            << targets->Fault()->text().toStdString();
        EXPECT_TRUE(dlg->SearchTargets().targets.Empty()) << c.text;
    }
    // Every refused list begins with 10, so this prefix would turn up if one of them had been
    // written.
    EXPECT_EQ(FileText().find("SearchTargets=10"), std::string::npos) << "nothing refused is kept";

    targets->Edit()->setText(QStringLiteral("127.0.77.9, 127.0.78.0/24"));
    targets->accept();
    // Waits until the window is no longer a child of the dialog; otherwise OpenTargets further
    // down could find this one instead of a new one.
    EXPECT_TRUE(WaitUntil([&] { return dlg->findChild<SearchTargetsDialog*>() == nullptr; }));
    // One single address plus the 256 of the /24.
    EXPECT_EQ(dlg->SearchTargets().targets.count, 257u);
    std::string file = FileText();
    EXPECT_NE(file.find("SearchTargets=127.0.77.9, 127.0.78.0/24"), std::string::npos) << file;
    EXPECT_NE(file.find("DeviceUser=operator"), std::string::npos) << "the file's other values stay: " << file;
    EXPECT_TRUE(dlg->DeviceCountText().contains(QStringLiteral("个经搜索目标"))) << dlg->DeviceCountText().toStdString();

    // Opened again, the window shows the list kept; emptied, it ends the targeted search.
    targets = OpenTargets();
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->Edit()->text(), QStringLiteral("127.0.77.9, 127.0.78.0/24"));
    targets->Edit()->clear();
    targets->accept();
    EXPECT_TRUE(dlg->SearchTargets().targets.Empty());
    EXPECT_FALSE(dlg->DeviceCountText().contains(QStringLiteral("个经搜索目标")));
}

TEST_F(DialogTargetsTest, SearchSendsTheRequestToEachTarget)
{
    // A socket bound to the target address itself gets only what is sent to that
    // address: neither the broadcast nor the multicast copy reaches it.
    SocketHandle target = OpenUdpSocket({ParseDottedIp("127.0.77.9"), kDiscoveryPort}, false, true);
    ASSERT_TRUE(target.IsValid());
    ASSERT_EQ(dlg->SetSearchTargets("127.0.77.9"), "");
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);

    std::array<uint8_t, 512> buffer{};
    std::size_t length = 0;
    Ipv4Endpoint from;
    // The datagram need not have arrived when the click returns, so the receive is tried again
    // until one is there. The lambda fills buffer, length and from for the checks below.
    ASSERT_TRUE(WaitUntil([&] {
        return ReceiveDatagram(target, buffer, length, &from) == ReceiveStatus::kDatagram;
    })) << "the search sent nothing to its target";
    EXPECT_EQ(length, kRequestSize);
    EXPECT_EQ(buffer[kOffKind], kKindSearchRequest);
    EXPECT_EQ(FormatDottedIp(from.address), "127.0.0.1") << "sent from the search socket the route leaves by";
}

} // namespace
} // namespace trelvik
