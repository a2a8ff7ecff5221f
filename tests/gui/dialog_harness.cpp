/*
 * Opens the dialog under test with its message boxes and web page requests diverted into the
 * fixture's records, then finds controls and rows for a test to read or click. CreateDialog has to
 * come first, because the list and control helpers go through dlg; ShowDialog follows it.
 */
#include "dialog_harness.h"

#include "ui/qt/controls/dlg_ctrl_id.h"
#include "discovery/device_record.h"

#include <QApplication>
#include <QTest>
#include <QUrl>

namespace trelvik::test {

std::vector<QString> Texts(const std::vector<ShownMessage>& messages)
{
    std::vector<QString> texts;
    for (const ShownMessage& m : messages)
        texts.push_back(m.text);
    return texts;
}

void DialogHarness::CreateDialog(CTrelvikDlg::Options options)
{
    dlg = std::make_unique<CTrelvikDlg>(std::move(options));
    // The handler keeps a pointer to the fixture, which is why TearDown destroys the dialog first.
    // With answers {No, Yes}, three boxes get No, Yes and then Ok.
    dlg->SetMessageBoxHandler([this](const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
        messages.push_back({text, icon, buttons});
        if (answers.empty())
            return QMessageBox::Ok;
        QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    });
    dlg->SetUrlOpener([this](const QUrl& url) { opened << url.toString(); });
}

void DialogHarness::ShowDialog(Shown shown)
{
    dlg->show();
    if (shown != Shown::kExposed)
        QApplication::setActiveWindow(dlg.get());
    // A failed ASSERT returns from this function only, so the calling test goes on unless it
    // checks for fatal failures itself.
    if (shown == Shown::kActive)
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    else
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
}

CIPAddressCtrl* DialogHarness::Ip(int id)
{
    return qobject_cast<CIPAddressCtrl*>(GetDlgItem(dlg.get(), id));
}

QLineEdit* DialogHarness::Edit(int id)
{
    return qobject_cast<QLineEdit*>(GetDlgItem(dlg.get(), id));
}

QPushButton* DialogHarness::Button(int id)
{
    return qobject_cast<QPushButton*>(GetDlgItem(dlg.get(), id));
}

QPoint DialogHarness::RowPoint(int row)
{
    // The point is in viewport coordinates, so ClickRow has to send its click to the viewport.
    return List().visualRect(List().model()->index(row, kColIp)).center();
}

void DialogHarness::ClickRow(int row, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(List().viewport(), Qt::LeftButton, modifiers, RowPoint(row));
}

void DialogHarness::SelectRows(const std::vector<int>& rows)
{
    List().clearSelection();
    for (int row : rows)
        List().selectionModel()->select(List().model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int DialogHarness::FindRow(const QString& address)
{
    for (int row = 0; row < List().GetItemCount(); ++row)
        if (List().GetItemText(row, kColIp) == address)
            return row;
    return -1;
}

} // namespace trelvik::test
