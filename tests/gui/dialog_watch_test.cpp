// 自动刷新 against simulated devices on loopback that start, change and stop.
#include "frontend/dialog_template.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "dialog_harness.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace trelvik {
namespace {

using test::Control;
using test::SimFleet;
using test::WaitUntil;
using namespace std::chrono_literals;

// Other simulators on the machine may answer too: this test's devices are known
// by their MACs.
const QString kMacA = QStringLiteral("02:7E:57:00:00:01");
// Never passed to a simulator: the first test starts two devices with kMacA as their base and
// waits for this address too, so it has to stay one above kMacA.
const QString kMacB = QStringLiteral("02:7E:57:00:00:02");
// Base of a separate one-device fleet, so this device can be stopped and moved while A and B go on
// answering.
const QString kMacC = QStringLiteral("02:7E:57:00:00:11");

// The caller owns the simulator and stops it by resetting the pointer. Nothing here reports a
// failed start, so callers assert Ready() before they rely on the devices.
std::unique_ptr<SimFleet> StartFleet(const QString& baseIp, const QString& macBase, int count, const QString& model)
{
    return std::make_unique<SimFleet>(QStringList{"--no-http", "--count", QString::number(count), "--base-ip",
                                                  baseIp, "--mac-base", macBase, "--type", "IPCAMERA", "--model",
                                                  model});
}

class DialogWatchTest : public test::DialogHarness {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps gtest from running the test body, so a binary whose
        // main() did not set the variable never gets as far as a search.
        ASSERT_EQ(qEnvironmentVariable("TRELVIK_INTERFACES"), QStringLiteral("127.0.0.1"));
        CTrelvikDlg::Options options;
        // The settings have to exist before the two lines below write through them; everything not
        // set there keeps its default.
        options.settings = Settings{};
        options.settings->interfaces = "127.0.0.1";
        options.settings->autoRefreshSeconds = 1; // the shortest the setting allows
        OpenDialog(options);
    }

    // Gives the first row with this MAC, or -1. A row number is good only until the list is next
    // emptied, and a second row for the same device goes unnoticed here; RowsOf() is for that.
    int RowOf(const QString& mac)
    {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, kColMac) == mac)
                return row;
        return -1;
    }

    // Counts through to the end of the list, so a device listed twice gives 2 where RowOf() would
    // look normal.
    int RowsOf(const QString& mac)
    {
        int rows = 0;
        for (int row = 0; row < List().GetItemCount(); ++row)
            rows += List().GetItemText(row, kColMac) == mac ? 1 : 0;
        return rows;
    }

    // A device without a row is not gone: the check for -1 gives false and also keeps an invalid
    // row from reaching IsRowGone().
    bool Gone(const QString& mac)
    {
        int row = RowOf(mac);
        return row >= 0 && dlg->IsRowGone(row);
    }

    // For a device that has no row, both Listed() and Gone() are false, so waiting for one is not
    // the same as waiting for the other to end.
    bool Listed(const QString& mac) { return RowOf(mac) >= 0 && !Gone(mac); }
};

TEST_F(DialogWatchTest, KeepsTheListUpToDateWithoutClearingIt)
{
    auto first = StartFleet("127.0.47.1", kMacA, 2, "TRV-Watch");
    ASSERT_TRUE(first->Ready()) << first->Output().toStdString();
    // The first listing comes from an ordinary search, made before the box is ticked, so there are
    // rows whose survival can be checked afterwards.
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Listed(kMacA) && Listed(kMacB); }, 20s));
    const int rowA = RowOf(kMacA);
    // Kept only to be compared as an identity, never read through: a row listed afresh could land
    // on the same number, but the test expects the very same item.
    const ListItemData* itemA = List().GetItemData(rowA);

    auto* box = dlg->findChild<QCheckBox*>(QStringLiteral("autoRefresh"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());

    // A device that starts answering is appended; the rows listed stay where they are.
    auto second = StartFleet("127.0.47.11", kMacC, 1, "TRV-Before");
    ASSERT_TRUE(second->Ready()) << second->Output().toStdString();
    // The search button is not clicked again after this device starts, so only the automatic
    // refresh can bring it in.
    ASSERT_TRUE(WaitUntil([&] { return Listed(kMacC); }, 30s));
    // Greater rather than exactly next, since rows of other simulators may lie between.
    EXPECT_GT(RowOf(kMacC), RowOf(kMacB));
    EXPECT_EQ(RowOf(kMacA), rowA);
    EXPECT_EQ(List().GetItemData(rowA), itemA) << "the row was kept, not listed afresh";
    const int rowC = RowOf(kMacC);
    const ListItemData* itemC = List().GetItemData(rowC);

    // The same device at a new address and with a new model: its row changes in place.
    second.reset();
    // The old simulator was stopped by hand first. A plain assignment would build the new one
    // before destroying the old, and for a while both would answer with the same MAC.
    second = StartFleet("127.0.47.12", kMacC, 1, "TRV-After");
    ASSERT_TRUE(second->Ready()) << second->Output().toStdString();
    // Watches the remembered row number, not RowOf(kMacC): an update that added a second row or
    // moved the device would leave this cell unchanged and run into the deadline.
    ASSERT_TRUE(WaitUntil([&] { return List().GetItemText(rowC, kColIp) == QStringLiteral("127.0.47.12"); }, 30s))
        << List().GetItemText(rowC, kColIp).toStdString();
    EXPECT_EQ(List().GetItemText(rowC, kColModel), QStringLiteral("TRV-After"));
    EXPECT_EQ(List().GetItemData(rowC), itemC);
    // One row after a change of address shows that devices are matched by MAC and not by IP.
    EXPECT_EQ(RowsOf(kMacC), 1);
    // The number column counts from one, so row 2 shows 3.
    EXPECT_EQ(List().GetItemText(rowC, kColIndex), QString::number(rowC + 1)) << "the row keeps its number";

    // Devices that stop answering are greyed, after three searches without them.
    first.reset();
    // With one second between refreshes, three searches without an answer fit well within the 30
    // seconds.
    ASSERT_TRUE(WaitUntil([&] { return Gone(kMacA) && Gone(kMacB); }, 30s));
    // C is still running, so the greying must follow each device's own silence and not spread over
    // the list.
    EXPECT_FALSE(Gone(kMacC));
    EXPECT_EQ(RowsOf(kMacA), 1) << "a gone device keeps its row";
    // Asks the model for the colour instead of grabbing pixels, so the result does not depend on
    // how the row is painted.
    EXPECT_EQ(List().model()->data(List().model()->index(RowOf(kMacA), kColIp), Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::gray));
    // An answering row has no colour of its own: the model returns an invalid variant and the view
    // uses its default.
    EXPECT_FALSE(List().model()->data(List().model()->index(rowC, kColIp), Qt::ForegroundRole).isValid());
    // Only the wording is matched, since silent simulators of other runs could change the number.
    EXPECT_TRUE(dlg->DeviceCountText().contains(QStringLiteral("个无应答"))) << dlg->DeviceCountText().toStdString();

    // ... and back to normal when they answer again.
    first = StartFleet("127.0.47.1", kMacA, 2, "TRV-Watch");
    ASSERT_TRUE(first->Ready()) << first->Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Listed(kMacA) && Listed(kMacB); }, 30s));
    // The item from before the device went silent is still the one in the list, so neither greying
    // nor recovery replaced it.
    EXPECT_EQ(List().GetItemData(RowOf(kMacA)), itemA);
    EXPECT_EQ(RowsOf(kMacA), 1);

    // A plain 搜索 still empties the list and lists afresh.
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
    // Checked before WaitUntil gives new answers a chance to be listed. The box is still ticked,
    // so the button has to empty the list even under automatic refresh.
    EXPECT_EQ(List().GetItemCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Listed(kMacA) && Listed(kMacB) && Listed(kMacC); }, 20s));
    box->click();
    EXPECT_FALSE(box->isChecked());
}

// An ONVIF camera under 自动刷新: kept, greyed when it stops answering, back when it answers.
TEST_F(DialogWatchTest, FollowsAnOnvifCameraLikeOtherRows)
{
    const QString mac = QStringLiteral("02:7E:59:00:00:01");
    // Start and restart go through the same arguments, so the second camera comes back with the
    // MAC and address of the first. The count of 0 leaves the ONVIF camera as the simulator's only
    // device.
    auto startCamera = [] {
        return std::make_unique<SimFleet>(QStringList{"--no-http", "--count", "0", "--onvif", "1", "--base-ip",
                                                      "127.0.49.1", "--mac-base", "02:7E:59:00:00:01"});
    };
    auto camera = startCamera();
    ASSERT_TRUE(camera->Ready()) << camera->Output().toStdString();
    QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return Listed(mac); }, 20s));
    const int row = RowOf(mac);
    const ListItemData* item = List().GetItemData(row);
    EXPECT_EQ(List().GetItemText(row, kColType), QStringLiteral("ONVIF"));

    auto* box = dlg->findChild<QCheckBox*>(QStringLiteral("autoRefresh"));
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton);
    camera.reset();
    // As in the test above, no further click on the search button: the refresh alone has to notice
    // the silence and later the return.
    ASSERT_TRUE(WaitUntil([&] { return Gone(mac); }, 30s));
    camera = startCamera();
    ASSERT_TRUE(camera->Ready()) << camera->Output().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Listed(mac); }, 30s));
    EXPECT_EQ(RowsOf(mac), 1) << "its answers to both Probes and every copy make one row";
    EXPECT_EQ(List().GetItemData(RowOf(mac)), item) << "the row was kept, not listed afresh";
    box->click();
}

// The count line and the line of what the search lacks share the row under the list.
TEST(DialogCountLineTest, SaysHowManyAreListedAndHowManyWereNot)
{
    // Four devices against a bound of two rows, so at least 4 - 2 = 2 must be reported as not
    // listed. The test builds its own dialog because the fixture above leaves the bound at its
    // default.
    auto fleet = StartFleet("127.0.48.1", QStringLiteral("02:7E:58:00:00:01"), 4, "TRV-Count");
    ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
    CTrelvikDlg::Options options;
    options.settings = Settings{};
    options.settings->interfaces = "127.0.0.1";
    options.settings->maxDevices = 2;
    CTrelvikDlg dlg(options);
    dlg.show();
    // The visibility and geometry checks below need a window that is really shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* count = dlg.findChild<QLabel*>(QStringLiteral("deviceCount"));
    auto* shortfall = dlg.findChild<QLabel*>(QStringLiteral("searchShortfall"));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(shortfall, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("列出 0 个设备"));

    QTest::mouseClick(Control<QPushButton>(&dlg, IDC_BT_SEARCH), Qt::LeftButton);
    // Other simulators may answer too: at least this fleet's two past the bound are counted.
    const QRegularExpression notListed(QStringLiteral("另有 (\\d+) 个设备未列出（最多 2 行"));
    // Both labels have to agree in the same poll: two rows can be listed before the remaining
    // answers have been counted, so the first match of either text proves nothing.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QRegularExpressionMatch match = notListed.match(shortfall->text());
            return count->text() == QStringLiteral("列出 2 个设备") && shortfall->isVisible() && match.hasMatch() &&
                   match.captured(1).toInt() >= 2;
        },
        20s))
        << count->text().toStdString() << " | " << shortfall->text().toStdString();
    EXPECT_EQ(shortfall->y(), count->y()) << "one line";
    EXPECT_FALSE(shortfall->geometry().intersects(count->geometry()));
    // bottom() is the last row inside a rectangle, so the strict comparisons here and below let
    // the label touch its neighbours but not overlap them.
    EXPECT_LT(count->geometry().bottom(), GetDlgItem(&dlg, IDC_BT_SEARCH)->y());
    EXPECT_GT(count->y(), dlg.DeviceList().geometry().bottom());
}

} // namespace
} // namespace trelvik
