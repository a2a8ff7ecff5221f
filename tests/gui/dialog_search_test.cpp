// Searches from the dialog against simulated devices on loopback.
#include "frontend/dialog_template.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "dialog_harness.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace trelvik {
namespace {

using test::Control;
using test::MakeReply;
using test::SimFleet;
using test::WaitUntil;

constexpr int kDevices = 5;

class DialogSearchTest : public test::DialogHarness {
protected:
    // One fleet serves a whole suite. EnterTest inherits these two functions and the pointer, so
    // the fleet is started afresh for that suite after the previous one has deleted its own.
    static void SetUpTestSuite()
    {
        fleet = new SimFleet({"--count", QString::number(kDevices), "--base-ip", "127.0.4.1", "--type", "IPCAMERA",
                              "--type", "NVR"});
    }
    static void TearDownTestSuite()
    {
        delete fleet;
        fleet = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use a
        // dialog that was not opened.
        ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
        ASSERT_EQ(qEnvironmentVariable("TRELVIK_INTERFACES"), QStringLiteral("127.0.0.1"));
        OpenDialog();
    }

    // Counts rows, not distinct addresses: a device listed twice could satisfy the wait early, so
    // tests compare Addresses() or the exact row count afterwards.
    bool WaitForDevices() { return WaitUntil([this] { return FleetRows().size() >= kDevices; }); }

    // Rows of this test's fleet; other simulators on the machine may answer too.
    std::vector<int> FleetRows()
    {
        // Row numbers hold only until the list is sorted, emptied or added to, so they are worked
        // out afresh on each call.
        std::vector<int> rows;
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, kColIp).startsWith(QStringLiteral("127.0.4.")))
                rows.push_back(row);
        return rows;
    }

    std::set<QString> Addresses()
    {
        // The set merges duplicates, so on its own it cannot show that a device is listed once.
        std::set<QString> ips;
        for (int row : FleetRows())
            ips.insert(List().GetItemText(row, kColIp));
        return ips;
    }

    static inline SimFleet* fleet = nullptr;
};

const std::set<QString> kFleetAddresses{"127.0.4.1", "127.0.4.2", "127.0.4.3", "127.0.4.4", "127.0.4.5"};

TEST_F(DialogSearchTest, SearchListsEachDeviceOnce)
{
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
    ASSERT_TRUE(WaitForDevices());
    // Every device answers the multicast and the broadcast copy; wait until the
    // second copies too have been through the list's rules.
    ASSERT_TRUE(WaitUntil([this] {
        // Both conditions are needed: 2 x 5 = 10 accepted replies can be reached while some still
        // wait in the queue, not yet applied to the list.
        return dlg->Transport().Stats().accepted >= 2 * kDevices && dlg->Transport().QueuedReplies() == 0;
    }));
    ASSERT_EQ(FleetRows().size(), static_cast<std::size_t>(kDevices));
    EXPECT_EQ(Addresses(), kFleetAddresses);
    // Covers every row, not just the fleet's, because the numbering runs through the whole list.
    for (int row = 0; row < List().GetItemCount(); ++row)
        EXPECT_EQ(List().GetItemText(row, kColIndex), QString::number(row + 1));
    for (int row : FleetRows()) {
        uint32_t expectedInfo = List().GetItemText(row, kColType).startsWith("NVR") ? 0x22A50u : 0x22A30u;
        EXPECT_EQ(List().GetItemData(row)->dwData, expectedInfo);
    }
    EXPECT_EQ(dlg->Transport().LiveSockets().size(), 1u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DialogSearchTest, ASecondSearchEmptiesTheListFirst)
{
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
    ASSERT_TRUE(WaitForDevices());
    // Two clicks on the same column leave it sorted descending, which is the state checked at the
    // end.
    List().OnColumnClick(kColIp);
    List().OnColumnClick(kColIp);
    // The address lies outside 127.0.4., so FleetRows does not count it and the loop below has to
    // look for it in all rows.
    dlg->AddDeviceReply(MakeReply("NVR", "127.0.9.9", 99)); // a device that has gone away

    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
    // Has to come before the next wait, which runs the event loop and so lets replies in.
    EXPECT_EQ(List().GetItemCount(), 0) << "emptied before any reply is handled";
    ASSERT_TRUE(WaitForDevices());
    EXPECT_EQ(Addresses(), kFleetAddresses);
    EXPECT_EQ(List().GetItemText(0, kColIndex), QStringLiteral("1"));
    for (int row = 0; row < List().GetItemCount(); ++row)
        EXPECT_NE(List().GetItemText(row, kColIp), QStringLiteral("127.0.9.9"));
    EXPECT_EQ(List().Header().SortArrowColumn(), kColIp) << "the sort state survives the search";
    EXPECT_FALSE(List().Header().SortArrowAscending());
}

struct EnterCase {
    const char* name;
    int id;
    Qt::Key key;
};

// gtest finds this by argument-dependent lookup and would otherwise print the struct's raw bytes.
void PrintTo(const EnterCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnterTest : public DialogSearchTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterTest, EnterFromAnyControlSearches)
{
    const EnterCase& c = GetParam();
    // Puts a row in the list, so that a count of 0 after the key press proves the search started.
    dlg->AddDeviceReply(MakeReply("NVR", "127.0.9.9", 99));
    QWidget* control = GetDlgItem(dlg.get(), c.id);
    ASSERT_NE(control, nullptr);
    control->setFocus();
    // A compound control may hand the focus to a child, so the key goes to whichever widget really
    // holds it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Qt marks the keypad's Enter with KeypadModifier, so that case sends it as a real key press
    // would.
    QTest::keyClick(focus, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(List().GetItemCount(), 0);
    ASSERT_TRUE(WaitForDevices());
    EXPECT_EQ(Addresses(), kFleetAddresses);
    EXPECT_TRUE(dlg->isVisible()) << "Enter never closes the dialog";
    EXPECT_TRUE(messages.empty()) << "a focused button is not pressed by Enter";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, EnterTest,
    ::testing::Values(EnterCase{"search_button", IDC_BT_SEARCH, Qt::Key_Return},
                      EnterCase{"address_field", IDC_IP_NEW, Qt::Key_Return},
                      EnterCase{"edit_field", IDC_ED_P2P_ID, Qt::Key_Return},
                      EnterCase{"ping_button", IDC_BT_PING, Qt::Key_Return},
                      EnterCase{"device_list", IDC_LIST_DEVICE, Qt::Key_Return},
                      EnterCase{"dhcp_box", IDC_CK_DHCP, Qt::Key_Return},
                      EnterCase{"keypad_enter", IDC_ED_FILE_PATH, Qt::Key_Enter}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelvik
