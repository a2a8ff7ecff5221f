// Firmware upgrade: choosing the package and sending it.
#include "ui/qt/trelvik_dlg.h"

#include "ui/qt/dialog_text.h"
#include "ui/qt/upgrade_package.h"
#include "ui/qt/controls/dlg_ctrl_id.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "frontend/command_targets.h"
#include "platform/debug_trace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <cstdio>

namespace trelvik {

namespace {

QString ChoosePackageFile(QWidget* parent)
{
    QFileDialog dialog(parent);
    ConfigurePackageFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

} // namespace

void CTrelvikDlg::OnBnClickedAddFile()
{
    if (IsCommandRunning())
        return;
    // Cleared before the chooser opens: a cancelled choice leaves no package chosen.
    ClearPackagePath();
    QString path = m_packageFileChooser ? m_packageFileChooser(this) : ChoosePackageFile(this);
    if (path.isEmpty())
        return;
    PackagePathProblem problem = StorePackagePath(path, m_codec);
    if (problem != PackagePathProblem::kNone) {
        // A cut path would name another file; the field must not show one that will not be sent.
        m_edFilePath->clear();
        ShowMessage(PackagePathProblemMessage(problem, m_codec), QMessageBox::Warning);
        return;
    }
    DebugTrace("teset >>> m_szFilePath = %s \n", m_szFilePath);
    m_edFilePath->setText(path);
}

void CTrelvikDlg::OnBnClickedUpgrade()
{
    if (IsCommandRunning() || IsUpgradeRunning())
        return;
    m_upgrade->Start(ChooseUpgradeTargets(RowRecords(SelectedDeviceRows()), m_dwOrigIp, m_origIpOrigin),
                     DeviceUpgradeRunner(StoredPackagePath(m_codec), {m_upgradeTimeouts, m_settings.upgradeParallel}));
}

void CTrelvikDlg::CreateUpgradeFlow()
{
    m_flowView = std::make_unique<FlowView>(*this);
    auto post = [sender = m_mailbox.GetSender()](std::function<void()> call) { sender.Post(std::move(call)); };
    // No window is left to show what ends after the dialog: standard error gets it.
    auto unshown = [](std::string_view line) {
        std::fprintf(stderr, "%s: %.*s\n", qUtf8Printable(QCoreApplication::applicationName()),
                     static_cast<int>(line.size()), line.data());
    };
    m_upgrade = std::make_unique<UpgradeFlow>(*m_flowView, post, unshown);
}

namespace {

QMessageBox::Icon IconOf(FlowWindow::Tone tone)
{
    switch (tone) {
    case FlowWindow::Tone::kWarning:
        return QMessageBox::Warning;
    case FlowWindow::Tone::kQuestion:
        return QMessageBox::Question;
    case FlowWindow::Tone::kInformation:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

void CTrelvikDlg::FlowView::ShowMessage(std::string_view text, Tone tone)
{
    m_dlg.ShowMessage(Text(text), IconOf(tone));
}

bool CTrelvikDlg::FlowView::Ask(std::string_view question, Tone tone)
{
    return m_dlg.ShowMessage(Text(question), IconOf(tone), QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CTrelvikDlg::FlowView::RestCommands(bool rest)
{
    m_dlg.LockCommandsForUpgrade(rest);
}

void CTrelvikDlg::FlowView::ShowProgress(std::string_view line, int steps)
{
    QProgressBar*& bar = m_dlg.m_progressUpgrade;
    if (!bar) {
        // Laid over the path field, which says nothing new while its package is sent.
        bar = new QProgressBar(&m_dlg);
        bar->setObjectName(QStringLiteral("upgradeProgress"));
        bar->setGeometry(m_dlg.m_edFilePath->geometry());
        bar->setRange(0, kUpgradeProgressSteps);
        bar->setAlignment(Qt::AlignCenter);
    }
    // The bar reads its format for placeholders: a device's text is not one.
    bar->setFormat(Text(line).replace(u'%', QStringLiteral("%%")));
    bar->setValue(steps);
    bar->show();
    bar->raise();
}

void CTrelvikDlg::FlowView::EndProgress()
{
    if (m_dlg.m_progressUpgrade)
        m_dlg.m_progressUpgrade->hide();
}

void CTrelvikDlg::FlowView::HideUpgradeState()
{
    m_dlg.m_staticUpgradeState->hide();
}

void CTrelvikDlg::FlowView::Close()
{
    if (!m_dlg.m_bShutDown)
        m_dlg.OnClose();
}

void CTrelvikDlg::LockCommandsForUpgrade(bool lock)
{
    if (!lock) {
        if (IsRunning(CommandRunningGuard::Command::kUpgrade))
            m_commandRunning.reset();
        return;
    }
    if (m_commandRunning)
        return;
    m_commandRunning.emplace(*this, RunningCommand::kUpgrade, RestedControls(RunningCommand::kUpgrade),
                             RestStyleOf(RunningCommand::kUpgrade));
}

} // namespace trelvik
