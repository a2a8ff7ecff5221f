#pragma once
// The dialog as the widget and host tests drive it.
#include "ui/qt/trelvik_dlg.h"
#include "ui/qt/controls/ip_address_ctrl.h"
#include "ui/qt/controls/sort_list_ctrl.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace trelvik::test {

// A message box that the dialog asked for.
struct ShownMessage {
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
};

// The texts of `messages`, in turn.
std::vector<QString> Texts(const std::vector<ShownMessage>& messages);

// A fixture that opens the dialog, records each message box it asks for and
// answers it from `answers` (Ok once none are left), records the web pages it
// would open instead of starting a browser, and reads and clicks its list.
class DialogHarness : public ::testing::Test {
protected:
    // How far showing goes before the test starts.
    enum class Shown {
        kActive,               // activated, and waited for until active
        kActivatedAndExposed,  // activated, waited for until drawn
        kExposed,              // waited for until drawn, not activated
    };

    // The dialog goes first, before anything of the fixture it may still use.
    void TearDown() override { dlg.reset(); }

    // A new dialog in place of any before, recorders attached, not yet shown.
    void CreateDialog(CTrelvikDlg::Options options = {});
    void ShowDialog(Shown shown = Shown::kActive);
    void OpenDialog(CTrelvikDlg::Options options = {}, Shown shown = Shown::kActive)
    {
        CreateDialog(std::move(options));
        ShowDialog(shown);
    }

    CSortListCtrl& List() { return dlg->DeviceList(); }
    CIPAddressCtrl* Ip(int id);
    QLineEdit* Edit(int id);
    QPushButton* Button(int id);

    // The centre of the row's address cell.
    QPoint RowPoint(int row);
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {});
    // Selects the rows in the order given.
    void SelectRows(const std::vector<int>& rows);
    // The row that lists `address`; -1 when none does.
    int FindRow(const QString& address);

    std::unique_ptr<CTrelvikDlg> dlg;
    std::vector<ShownMessage> messages;
    std::deque<QMessageBox::StandardButton> answers; // to questions, in turn; Ok once none are left
    QStringList opened;                              // web pages, as the dialog would open them
};

} // namespace trelvik::test
