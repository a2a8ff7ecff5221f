// The dialog without an X11 display (offscreen, as under Wayland alone).
#include "app/host_link.h"
#include "app/trelvik_dlg.h"
#include "controls/sort_list_ctrl.h"
#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

class HostOffscreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg = std::make_unique<CTrelvikDlg>();
        dlg->SetMessageBoxHandler([this](const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->AddDeviceReply(test::MakeReply("IPCAMERA", "127.0.5.1", 1));
        dlg->AddDeviceReply(test::MakeReply("NVR", "127.0.5.2", 2));
        ASSERT_EQ(dlg->DeviceList().GetItemCount(), 2);
    }

    std::unique_ptr<CTrelvikDlg> dlg;
    QStringList messages;
};

TEST_F(HostOffscreenTest, TheHostsCloseIsRoutedOnlyInSoftMode)
{
    dlg->WindowProc(WM_HOST_CLOSE, 0, 0);
    EXPECT_FALSE(dlg->HasShutDown());
    EXPECT_TRUE(dlg->isVisible());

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
    QPoint row = list.visualRect(list.model()->index(1, 2)).center();
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, row);
    QApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("deviceListMenu"));
    popup->close();
    EXPECT_EQ(dlg->m_dwOrigIp, 0u) << "a right click is no row click";
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
} // namespace trelvik
