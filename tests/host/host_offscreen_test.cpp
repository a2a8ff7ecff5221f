// The dialog without an X11 display (offscreen, as under Wayland alone).
#include "ui/qt/host_link.h"
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "tests/gui/dialog_harness.h"
#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

// Checks the dialog's close handling and list menu with no X client involved. The fixture opens
// the dialog and adds two replies, so both tests start with two rows. Messages go straight into
// WindowProc and mouse events into the list's viewport, so results can be checked right after each
// call without waiting.
class HostOffscreenTest : public test::DialogHarness {
protected:
    void SetUp() override
    {
        OpenDialog({}, Shown::kExposed);
        dlg->AddDeviceReply(test::MakeReply("IPCAMERA", "127.0.5.1", 1));
        dlg->AddDeviceReply(test::MakeReply("NVR", "127.0.5.2", 2));
        ASSERT_EQ(dlg->DeviceList().GetItemCount(), 2);
    }
};

TEST_F(HostOffscreenTest, TheHostsCloseIsRoutedOnlyInSoftMode)
{
    dlg->WindowProc(WM_HOST_CLOSE, 0, 0);
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_TRUE(dlg->isVisible());

    // Only the mode changes between the two identical messages, so the different outcome must come
    // from it.
    dlg->SetSoftMode(true);
    dlg->WindowProc(WM_HOST_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->HasShutDown());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(dlg->Transport().IsReceiving());
}

TEST_F(HostOffscreenTest, RightClickShowsTheListMenuAndChangesNothing)
{
    CSortListCtrl& list = dlg->DeviceList();
    // The centre of row 1, column 2, in viewport coordinates. The menu event needs the same point
    // in global coordinates too.
    QPoint row = list.visualRect(list.model()->index(1, 2)).center();
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, row);
    // A window system follows a right press with a context-menu event; a synthetic click does not.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row, list.viewport()->mapToGlobal(row));
    QApplication::sendEvent(list.viewport(), &menuEvent);
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("deviceListMenu"));
    // An open popup would keep grabbing input, so it is closed before the remaining checks.
    popup->close();
    EXPECT_EQ(dlg->m_dwOrigIp, 0u) << "a right click is no row click";
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(messages.empty());
}

} // namespace
} // namespace trelvik
