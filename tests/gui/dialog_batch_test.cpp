// 批量修改IP driven as a user would: the list's context menu, the plan, and a run
// against simulated devices on loopback with a check that holds one address taken.
#include "ui/qt/batch_address_dialog.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "platform/ipv4.h"
#include "dialog_harness.h"
#include "gui_test_support.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>

namespace trelvik {
namespace {

using test::Control;
using test::SimFleet;
using test::WaitUntil;
using namespace std::chrono_literals;

class BatchAddressTest : public test::DialogHarness {
protected:
    // MACs of its own: rows of another fleet on loopback with the same MACs would make the picks ambiguous.
    static void SetUpTestSuite()
    {
        fleet = new SimFleet(
            {"--count", "3", "--base-ip", "127.0.74.1", "--mac-base", "00:1A:2B:00:00:C1", "--verbose"});
    }
    static void TearDownTestSuite()
    {
        delete fleet;
        fleet = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // dialog that was never opened.
        ASSERT_TRUE(fleet->Ready()) << fleet->Output().toStdString();
        CTrelvikDlg::Options options;
        Settings settings;
        settings.interfaces = "127.0.0.1";
        options.settings = settings;
        OpenDialog(std::move(options));
    }

    // Clicks search once, then polls until every given address has a row. Rows of other devices
    // may still be on their way when this returns true, so a test that needs them has to wait for
    // them too.
    bool SearchFor(std::initializer_list<const char*> addresses)
    {
        QTest::mouseClick(Control<QPushButton>(dlg.get(), IDC_BT_SEARCH), Qt::LeftButton);
        return WaitUntil([&] {
            for (const char* a : addresses)
                if (FindRow(QString::fromLatin1(a)) < 0)
                    return false;
            return true;
        });
    }

    // Finds the entry by its exact label, ellipsis included, and gives null when there is none;
    // callers assert on that before they use it.
    QAction* BatchAction(QMenu& menu)
    {
        for (QAction* action : menu.actions())
            if (action->text() == QStringLiteral("批量修改IP…"))
                return action;
        return nullptr;
    }

    QStringList Column(QTableWidget& table, int column)
    {
        QStringList texts;
        // A cell without an item reads as an empty string, so the result always has one entry per
        // row and can be compared with a whole expected list.
        for (int row = 0; row < table.rowCount(); ++row)
            texts << (table.item(row, column) ? table.item(row, column)->text() : QString());
        return texts;
    }

    static inline SimFleet* fleet = nullptr;
};

TEST_F(BatchAddressTest, MenuOpensThePlanAndTheRunMovesTheSelectedDevices)
{
    ASSERT_TRUE(SearchFor({"127.0.74.1", "127.0.74.2", "127.0.74.3"}));

    List().clearSelection();
    // The menu is built again after each change of selection, because the enabled state checked
    // here belongs to the selection at that moment.
    std::unique_ptr<QMenu> empty(dlg->BuildDeviceListMenu());
    ASSERT_NE(BatchAction(*empty), nullptr);
    EXPECT_FALSE(BatchAction(*empty)->isEnabled()) << "nothing selected, nothing to re-address";

    // The form gives the start address and the mask; gateway and DNS stay empty.
    Control<CIPAddressCtrl>(dlg.get(), IDC_IP_NEW)->SetAddress(ParseDottedIp("127.0.74.20"));
    // Picked in the opposite order to the addresses on purpose: the plan is expected to follow the
    // rows, not the order of picking.
    SelectRows({FindRow("127.0.74.3"), FindRow("127.0.74.1")});
    // Let go however the test ends: the dialog joins its worker when it closes.
    struct Release {
        std::promise<void> promise;
        // A second set_value() on the same promise throws, and thrown from the destructor it would
        // end the process. The flag lets the test release early and the destructor call Give()
        // again harmlessly.
        bool given = false;
        void Give()
        {
            if (!given)
                promise.set_value();
            given = true;
        }
        ~Release() { Give(); }
    } release;
    // A shared_future can be copied, so the check holds its own copy and does not refer to this
    // stack frame.
    std::shared_future<void> released = release.promise.get_future().share();
    dlg->SetBatchAddressOptions(1s, [released](const std::vector<uint32_t>& addresses) {
        released.wait();
        std::vector<PingResult> results(addresses.size());
        for (std::size_t i = 0; i < addresses.size(); ++i)
            results[i].outcome =
                addresses[i] == ParseDottedIp("127.0.74.21") ? PingOutcome::kAnswered : PingOutcome::kNoAnswer;
        return results;
    });
    std::unique_ptr<QMenu> menu(dlg->BuildDeviceListMenu());
    QAction* action = BatchAction(*menu);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    // trigger() has to return with the batch dialog left open as a child of the main dialog, where
    // the next lookup finds it.
    action->trigger();

    auto* batch = dlg->findChild<BatchAddressDialog*>();
    ASSERT_NE(batch, nullptr);
    QTableWidget& table = batch->PlanTable();
    // The selected rows top down, whatever the arrival order.
    QStringList from{"127.0.74.1", "127.0.74.3"};
    if (FindRow(from[1]) < FindRow(from[0]))
        from.swapItemsAt(0, 1);
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(Column(table, 1), from);
    EXPECT_EQ(table.item(0, 0)->text(), List().GetItemText(FindRow(from[0]), kColMac));
    EXPECT_EQ(Column(table, 2), (QStringList{"127.0.74.20", "127.0.74.21"})) << "the plan before the check";

    // The click has to return while the check is still waiting. Were the check run on the GUI
    // thread, the test would hang here, since Give() comes further down.
    QTest::mouseClick(&batch->RunButton(), Qt::LeftButton);
    // The check holds the worker: the window still answers meanwhile.
    EXPECT_TRUE(batch->IsRunning());
    QApplication::processEvents();
    EXPECT_FALSE(batch->RunButton().isEnabled());
    EXPECT_FALSE(batch->close()) << "the outcomes are still to come";
    // In a QDialog the Escape key goes through reject() and not through close(), so refusing one
    // does not prove that the other is refused.
    QTest::keyClick(batch, Qt::Key_Escape);
    EXPECT_TRUE(batch->isVisible());
    release.Give();

    ASSERT_TRUE(WaitUntil([&] { return batch->IsDone(); }, 30s));
    EXPECT_EQ(Column(table, 2), (QStringList{"127.0.74.20", "127.0.74.22"})) << "127.0.74.21 answered the check";
    EXPECT_EQ(Column(table, BatchAddressDialog::kColumnOutcome), (QStringList{"已修改", "已修改"}))
        << fleet->Output().toStdString();
    // The list is searched again and shows the devices where they are now.
    EXPECT_TRUE(WaitUntil([&] {
        return FindRow("127.0.74.20") >= 0 && FindRow("127.0.74.22") >= 0 && FindRow("127.0.74.2") >= 0;
    }));
    EXPECT_EQ(FindRow("127.0.74.1"), -1);
}

TEST_F(BatchAddressTest, AmbiguousRowsAreNamedAndRefusedFieldsSayWhy)
{
    // Wherever an earlier run left the first and third devices, the second stays put.
    auto rowOf = [&](const QString& mac) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, kColMac) == mac)
                return row;
        return -1;
    };
    // Waiting for the second address alone is not enough: the other two devices are found by MAC,
    // since their addresses depend on which tests ran before.
    ASSERT_TRUE(SearchFor({"127.0.74.2"}));
    ASSERT_TRUE(WaitUntil([&] {
        return rowOf(QStringLiteral("00:1A:2B:00:00:C1")) >= 0 && rowOf(QStringLiteral("00:1A:2B:00:00:C3")) >= 0;
    }));
    int first = rowOf(QStringLiteral("00:1A:2B:00:00:C1"));
    int second = FindRow("127.0.74.2");
    int third = rowOf(QStringLiteral("00:1A:2B:00:00:C3"));
    // Fed back as a number into the made-up reply, so that the twin row matches the second device
    // in both address and check value and differs only in MAC.
    QString crc = List().GetItemText(second, kColMacCrc);
    // Another MAC at the second device's address with its check value, and the
    // third device's MAC claimed for another address.
    dlg->AddDeviceReply(test::MakeReply("IPCAMERA", "127.0.74.2", 0x77, static_cast<uint8_t>(crc.toInt())));
    dlg->AddDeviceReply(test::MakeReply("IPCAMERA", "127.0.74.99", 0xC3, 5));
    // The rows looked up before the two replies are used on below, which relies on added replies
    // leaving earlier rows where they were.
    int twin = rowOf(QStringLiteral("00:1A:2B:00:00:77"));
    int forged = FindRow("127.0.74.99");
    ASSERT_GE(twin, 0);
    ASSERT_GE(forged, 0);

    Control<CIPAddressCtrl>(dlg.get(), IDC_IP_NEW)->SetAddress(ParseDottedIp("127.0.74.40"));
    dlg->SetBatchAddressOptions(1s, [](const std::vector<uint32_t>& addresses) {
        return std::vector<PingResult>(addresses.size(), PingResult{PingOutcome::kNoAnswer, PingFailure::kNone, {}});
    });
    std::vector<int> picked{second, twin, third, first};
    SelectRows(picked);
    // The plan lists rows top down, so after sorting, picked[i] is the list row behind plan row i.
    std::sort(picked.begin(), picked.end());
    std::unique_ptr<QMenu> menu(dlg->BuildDeviceListMenu());
    ASSERT_NE(BatchAction(*menu), nullptr);
    BatchAction(*menu)->trigger();
    auto* batch = dlg->findChild<BatchAddressDialog*>();
    ASSERT_NE(batch, nullptr);
    QTableWidget& table = batch->PlanTable();
    ASSERT_EQ(table.rowCount(), 4);

    auto number = [&](int row) { return List().GetItemText(row, kColIndex); };
    auto ambiguous = [&](int a, int b) {
        // The upper row is named first whichever way round the pair is passed, so both rows of a
        // clash expect the same text.
        return QStringLiteral("无法区分，未发送 (序号 %1, %2)").arg(number(std::min(a, b)), number(std::max(a, b)));
    };
    std::map<int, QString> expected{
        {second, ambiguous(second, twin)},
        {twin, ambiguous(second, twin)},
        {third, ambiguous(third, forged)},
        {first, QString()},
    };
    for (int i = 0; i < 4; ++i) {
        int row = picked[static_cast<std::size_t>(i)];
        EXPECT_EQ(table.item(i, 0)->text(), List().GetItemText(row, kColMac)) << i;
        EXPECT_EQ(table.item(i, BatchAddressDialog::kColumnOutcome)->text(), expected[row]) << i;
        EXPECT_EQ(table.item(i, 2)->text(), row == first ? QStringLiteral("127.0.74.40") : QString()) << i;
    }

    // Fields the new-address rule refuses say why and cannot be run.
    auto setField = [&](const char* name, const char* text) {
        // setText() does not emit textEdited or editingFinished, so the plan is worked out again
        // by an explicit call.
        batch->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
        batch->UpdatePlan();
    };
    setField("batchStart", "224.0.0.10");
    EXPECT_EQ(batch->SettingsFault(), QStringLiteral("地址 224.0.0.10 是组播地址，不能分配给设备，未发送任何请求"));
    EXPECT_FALSE(batch->RunButton().isEnabled());
    // The start address is put right before the mask is spoiled, so that only one field is at
    // fault and the message must be about the mask.
    setField("batchStart", "127.0.74.40");
    setField("batchMask", "0.0.0.0");
    EXPECT_TRUE(batch->SettingsFault().startsWith(QStringLiteral("子网掩码 0.0.0.0 无效")))
        << batch->SettingsFault().toStdString();
    EXPECT_FALSE(batch->RunButton().isEnabled());
    setField("batchMask", "255.255.255.0");
    EXPECT_EQ(batch->SettingsFault(), QString());
    // Three of the four rows are refused, and the run is still allowed for the remaining one.
    ASSERT_TRUE(batch->RunButton().isEnabled());

    QTest::mouseClick(&batch->RunButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return batch->IsDone(); }, 30s));
    for (int i = 0; i < 4; ++i) {
        int row = picked[static_cast<std::size_t>(i)];
        EXPECT_EQ(table.item(i, BatchAddressDialog::kColumnOutcome)->text(),
                  row == first ? QStringLiteral("已修改") : expected[row])
            << i << "\n" << fleet->Output().toStdString();
    }
    EXPECT_FALSE(fleet->Output().contains(QStringLiteral(": 127.0.74.2 crc"))) << fleet->Output().toStdString();
}

// A plan file loaded into the dialog: its devices, found by MAC, each get their
// line's address; an invalid file names its line and runs nothing.
TEST_F(BatchAddressTest, APlanFileLoadedGivesEachDeviceItsLine)
{
    ASSERT_TRUE(SearchFor({"127.0.74.2"}));
    dlg->SetBatchAddressOptions(1s, [](const std::vector<uint32_t>& addresses) {
        return std::vector<PingResult>(addresses.size(), PingResult{PingOutcome::kNoAnswer, PingFailure::kNone, {}});
    });
    // Read before the run, because the device leaves this address and the log line at the end is
    // matched with this value.
    const QString crc = List().GetItemText(FindRow("127.0.74.2"), kColMacCrc);
    SelectRows({FindRow("127.0.74.2")});
    std::unique_ptr<QMenu> menu(dlg->BuildDeviceListMenu());
    ASSERT_NE(BatchAction(*menu), nullptr);
    BatchAction(*menu)->trigger();
    auto* batch = dlg->findChild<BatchAddressDialog*>();
    ASSERT_NE(batch, nullptr);
    QTableWidget& table = batch->PlanTable();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file is closed when the lambda returns, so the text is on disk before LoadPlan() reads
    // it. EXPECT is used because ASSERT macros only work in functions returning void.
    auto write = [&](const char* name, const char* text) {
        QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    };
    const QString invalid = write("invalid.csv", "mac,ip\n00:1A:2B:00:00:C2,127.0.74.60\n00:1A:2B:00:00:C2,127.0.74.61\n");
    EXPECT_FALSE(batch->LoadPlan(invalid));
    EXPECT_TRUE(batch->SettingsFault().startsWith(QStringLiteral("第 3 行"))) << batch->SettingsFault().toStdString();
    EXPECT_FALSE(batch->RunButton().isEnabled());
    EXPECT_FALSE(batch->HasPlanFile());
    EXPECT_FALSE(batch->LoadPlan(folder.filePath(QStringLiteral("missing.csv"))));

    // The first device line has a MAC in lower case with dashes, an empty mask and no DNS field;
    // the second names a MAC that no device has.
    const QString plan = write("plan.csv", "# two cameras\n00-1a-2b-00-00-c2,127.0.74.60,,127.0.74.254\n"
                                           "00:1A:2B:00:00:EE,127.0.74.61\n");
    EXPECT_TRUE(batch->LoadPlanButton().isEnabled());
    ASSERT_TRUE(batch->LoadPlan(plan));
    EXPECT_TRUE(batch->HasPlanFile());
    EXPECT_EQ(batch->SettingsFault(), QString());
    // Both rows come from the file, though only one device was selected when the dialog opened.
    // The MACs are shown in the list's own form, upper case with colons.
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(Column(table, 0), (QStringList{"00:1A:2B:00:00:C2", "00:1A:2B:00:00:EE"}));
    EXPECT_EQ(Column(table, 1), (QStringList{"127.0.74.2", ""}));
    // The missing device gets no new address, even though its line names 127.0.74.61.
    EXPECT_EQ(Column(table, 2), (QStringList{"127.0.74.60", ""}));
    EXPECT_EQ(Column(table, BatchAddressDialog::kColumnOutcome), (QStringList{"", "未找到"}));
    EXPECT_FALSE(batch->findChild<QLineEdit*>(QStringLiteral("batchStart"))->isEnabled()) << "the plan names the addresses";
    ASSERT_TRUE(batch->RunButton().isEnabled());

    QTest::mouseClick(&batch->RunButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return batch->IsDone(); }, 30s));
    EXPECT_EQ(Column(table, BatchAddressDialog::kColumnOutcome), (QStringList{"已修改", "未找到"}))
        << fleet->Output().toStdString();
    // Waited for, since the fleet's output may arrive after the dialog reports the outcome. The
    // line shows the gateway taken from the file, and the values sent for the mask and DNS that
    // the file left out.
    EXPECT_TRUE(fleet->WaitForOutput(QStringLiteral("set-network applied: 127.0.74.2 crc %1 -> 127.0.74.60 mask "
                                                    "255.255.255.0 gw 127.0.74.254 dns 127.0.74.1")
                                         .arg(crc),
                                     10s))
        << fleet->Output().toStdString();
}

} // namespace
} // namespace trelvik
