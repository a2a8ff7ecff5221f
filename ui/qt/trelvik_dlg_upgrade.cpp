// Firmware upgrade: choosing the package and sending it.
#include "ui/qt/trelvik_dlg.h"

#include "ui/qt/dialog_text.h"
#include "ui/qt/upgrade_package.h"
#include "ui/qt/controls/dlg_ctrl_id.h"
#include "ui/qt/controls/sort_list_ctrl.h"
#include "frontend/command_targets.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"
#include "upgrade/upgrade_batch.h"
#include "upgrade/upgrade_messages.h"
#include "upgrade/upgrade_progress_text.h"
#include "upgrade/upgrade_stream.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <cstdio>
#include <system_error>
#include <utility>

namespace trelvik {

namespace {

constexpr int kProgressSteps = 1000;

QString ChoosePackageFile(QWidget* parent)
{
    QFileDialog dialog(parent);
    ConfigurePackageFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

// Hands the worker's news on to the calls it was made with.
class ForwardingObserver final : public UpgradeObserver {
public:
    std::function<void(std::size_t device)> start;
    std::function<void(std::size_t device, std::uint64_t sent, std::uint64_t total)> progress;
    std::function<void(std::size_t device, int result)> result;

    void OnUpgradeStart(std::size_t device) override { start(device); }
    void OnUpgradeProgress(std::size_t device, std::uint64_t sent, std::uint64_t total) override
    {
        progress(device, sent, total);
    }
    void OnUpgradeResult(std::size_t device, int outcome) override { result(device, outcome); }
};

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
    if (IsCommandRunning())
        return;
    UpgradeTargetsChoice choice = ChooseUpgradeTargets(RowRecords(SelectedDeviceRows()), m_dwOrigIp, m_origIpOrigin);
    if (!choice.refusal.empty()) {
        ShowMessage(Text(choice.refusal), QMessageBox::Warning);
        return;
    }
    std::vector<UpgradeJob> jobs;
    for (UpgradeTarget& target : choice.targets)
        jobs.push_back({std::move(target)});

    LockCommandsForUpgrade(true);
    ShowMessage(Text(kUpgradeStartMessage));
    if (m_bShutDown) {
        LockCommandsForUpgrade(false);
        return;
    }
    StartUpgrade(std::move(jobs));
}

void CTrelvikDlg::StartUpgrade(std::vector<UpgradeJob> jobs)
{
    m_upgradeJobs = std::move(jobs);
    if (!m_progressUpgrade) {
        // Laid over the path field, which says nothing new while its package is sent.
        m_progressUpgrade = new QProgressBar(this);
        m_progressUpgrade->setObjectName(QStringLiteral("upgradeProgress"));
        m_progressUpgrade->setGeometry(m_edFilePath->geometry());
        m_progressUpgrade->setRange(0, kProgressSteps);
        m_progressUpgrade->setAlignment(Qt::AlignCenter);
    }
    m_progressUpgrade->setValue(0);
    m_progressUpgrade->setFormat(QString());
    m_progressUpgrade->show();
    m_progressUpgrade->raise();

    std::vector<UpgradeTarget> targets;
    for (const UpgradeJob& job : m_upgradeJobs)
        targets.push_back(job.target);
    std::filesystem::path package = StoredPackagePath(m_codec);
    UpgradeRunOptions options{m_upgradeTimeouts, m_settings.upgradeParallel};
    // Read by the destructor after the join, when no posted call can run any more.
    m_upgradeResults = std::make_shared<std::vector<int>>(targets.size(), kUpgradeCancelled);
    // The worker owns copies of all it needs and reaches the window only by posted
    // calls, which are dropped once the dialog is gone.
    auto post = [sender = m_mailbox.GetSender()](std::function<void()> call) { sender.Post(std::move(call)); };
    auto observer = std::make_shared<ForwardingObserver>();
    observer->start = [this, post](std::size_t i) { post([this, i] { ShowUpgradeProgress(i, 0, 0); }); };
    observer->progress = [this, post](std::size_t i, std::uint64_t sent, std::uint64_t total) {
        post([this, i, sent, total] { ShowUpgradeProgress(i, sent, total); });
    };
    observer->result = [this, post, results = m_upgradeResults](std::size_t i, int result) {
        (*results)[i] = result; // each device's own element; the destructor reads them after the join
        post([this, i, result] { OnUpgradeJobDone(i, result); });
    };
    try {
        m_upgradeThread = std::jthread(
            [this, post, observer, targets = std::move(targets), package, options](std::stop_token stop) {
                // Every device gets an outcome; once stopped, the rest are cancelled unsent.
                UpgradeDevices(targets, package, options, *observer, stop);
                post([this] { OnUpgradeFinished(); });
            });
    } catch (const std::system_error& error) {
        DebugTrace("upgrade thread not started: %s", error.what());
        OnUpgradeFinished();
    }
}

void CTrelvikDlg::ShowUpgradeProgress(std::size_t job, std::uint64_t sent, std::uint64_t total)
{
    QString text = Text(UpgradeProgressText(m_upgradeJobs[job].target.host, job, m_upgradeJobs.size(), sent, total));
    // The bar reads its format for placeholders: a device's text is not one.
    m_progressUpgrade->setFormat(text.replace(u'%', QStringLiteral("%%")));
    m_progressUpgrade->setValue(total == 0 ? 0 : static_cast<int>(sent * kProgressSteps / total));
    if (total != 0 && sent == total)
        m_staticUpgradeState->hide();
}

void CTrelvikDlg::OnUpgradeJobDone(std::size_t job, int result)
{
    m_upgradeJobs[job].result = result;
    DebugTrace("upgrade %s:%d: %s\n", m_upgradeJobs[job].target.host.c_str(), m_upgradeJobs[job].target.port,
               UpgradeResultDetail(result).c_str());
}

void CTrelvikDlg::OnUpgradeFinished()
{
    if (m_upgradeThread.joinable())
        m_upgradeThread.join(); // its last act was to post this call
    m_progressUpgrade->hide();
    LockCommandsForUpgrade(false);
    if (m_bShutDown)
        return;

    std::vector<UpgradeOutcome> outcomes;
    for (const UpgradeJob& job : m_upgradeJobs)
        outcomes.push_back({job.target, job.result});
    m_bShowingUpgradeOutcome = true;
    ShowMessage(Text(UpgradeOutcomeText(outcomes)),
                EveryUpgradeAccepted(outcomes) ? QMessageBox::Information : QMessageBox::Warning);
    m_bShowingUpgradeOutcome = false;
    // A close asked for while the package went out (by the user or the host) comes now.
    if (std::exchange(m_bCloseAfterUpgrade, false) && !m_bShutDown)
        OnClose();
}

bool CTrelvikDlg::DeferCloseForUpgrade()
{
    if (!IsUpgradeRunning() && !m_bShowingUpgradeOutcome)
        return false;
    m_bCloseAfterUpgrade = true;
    return true;
}

void CTrelvikDlg::OfferUpgradeCancel()
{
    if (m_bShowingUpgradeOutcome) {
        m_bCloseAfterUpgrade = true; // the outcome is on screen: close once it is read
        return;
    }
    if (m_bCloseAfterUpgrade)
        return; // the close is already on its way
    QMessageBox::StandardButton answer =
        ShowMessage(TrText("正在上传升级文件。取消升级并关闭窗口吗？"), QMessageBox::Question,
                    QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok || !IsUpgradeRunning())
        return;
    m_bCloseAfterUpgrade = true;
    m_upgradeThread.request_stop(); // the worker cuts the connection and reports the cancellation
}

void CTrelvikDlg::FinishUpgradeOnDestruction()
{
    // Destroyed with a transfer under way: the transfer runs whole, and since no
    // window is left to show its outcome, standard error gets it.
    if (!m_upgradeThread.joinable())
        return;
    m_upgradeThread.join();
    if (!IsUpgradeRunning() || !m_upgradeResults)
        return;
    for (std::size_t i = 0; i < m_upgradeJobs.size() && i < m_upgradeResults->size(); ++i) {
        int result = (*m_upgradeResults)[i];
        std::fprintf(stderr, "%s: upgrade %s:%d: %s (%s)\n", qUtf8Printable(QCoreApplication::applicationName()),
                     m_upgradeJobs[i].target.host.c_str(), m_upgradeJobs[i].target.port,
                     std::string(UpgradeResultMessage(result)).c_str(), UpgradeResultDetail(result).c_str());
    }
}

void CTrelvikDlg::LockCommandsForUpgrade(bool lock)
{
    if (!lock) {
        if (IsUpgradeRunning())
            m_commandRunning.reset();
        return;
    }
    Q_ASSERT(!m_commandRunning);
    m_commandRunning.emplace(*this, RunningCommand::kUpgrade, RestedControls(RunningCommand::kUpgrade),
                             RestStyleOf(RunningCommand::kUpgrade));
}

} // namespace trelvik
