/*
 * Shows a dialog that gives a batch of listed devices new addresses, either counted from the
 * settings fields or read line by line from a plan file. Each edit or loaded plan goes through
 * UpdatePlan, which previews the batch in the table and decides whether it may start. OnRun checks
 * the fields again and hands copies to a worker thread, which plans, runs the batch and posts the
 * entries back to ShowResult through the mailbox. m_running and m_done guard these steps: while
 * the first is set the dialog neither closes nor replans, and once the second is set the outcomes
 * stay on show.
 */
#include "ui/qt/batch_address_dialog.h"
#include "frontend/batch_preview.h"

#include "ui/qt/dialog_text.h"
#include "ui/qt/controls/plain_text.h"
#include "discovery/search_session.h"
#include "netconfig/address_check.h"
#include "platform/debug_trace.h"
#include "platform/ipv4.h"
#include "platform/language.h"
#include "platform/local_interfaces.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <system_error>

namespace trelvik {

namespace {

// Zero stands for "no address" and gives an empty text, so an unset gateway or DNS shows as a
// blank field rather than 0.0.0.0.
QString Dotted(uint32_t address)
{
    return address ? QString::fromStdString(FormatDottedIp(address)) : QString();
}

// On unreadable text `out` keeps the value it had, so callers can fill it with a default first.
bool ReadField(const QLineEdit& field, bool mayBeEmpty, uint32_t& out)
{
    std::optional<uint32_t> value = ReadBatchField(field.text().toStdString(), mayBeEmpty);
    if (value)
        out = *value;
    return value.has_value();
}


} // namespace

BatchAddressDialog::BatchAddressDialog(Setup setup, QWidget* parent) : QDialog(parent), m_setup(std::move(setup))
{
    setWindowTitle(TrText("批量修改IP"));
    setObjectName(QStringLiteral("batchAddressDialog"));
    auto* fields = new QFormLayout;
    // Builds one labelled row and returns its edit. editingFinished comes on Enter or when the
    // field loses focus, so the preview is not recomputed at each keystroke.
    auto field = [&](const char* label, const char* name, uint32_t value) {
        auto* edit = new QLineEdit(Dotted(value), this);
        edit->setObjectName(QString::fromLatin1(name));
        fields->addRow(TrText(label), edit);
        connect(edit, &QLineEdit::editingFinished, this, &BatchAddressDialog::UpdatePlan);
        return edit;
    };
    m_start = field(TrNoop("起始IP"), "batchStart", m_setup.settings.start);
    m_mask = field(TrNoop("子网掩码"), "batchMask", m_setup.settings.mask);
    m_gateway = field(TrNoop("网关"), "batchGateway", m_setup.settings.gateway);
    m_dns = field(TrNoop("DNS"), "batchDns", m_setup.settings.dns);

    m_fault = new QLabel(this);
    m_fault->setObjectName(QStringLiteral("batchSettingsFault"));
    m_fault->setWordWrap(true);
    m_fault->hide();

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("batchPlan"));
    m_table->setHorizontalHeaderLabels(
        {TrText("网卡地址"), TrText("原IP"), TrText("新IP"), TrText("结果")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_run = new QPushButton(TrText("开始"), this);
    m_run->setObjectName(QStringLiteral("batchRun"));
    connect(m_run, &QPushButton::clicked, this, &BatchAddressDialog::OnRun);
    m_loadPlan = new QPushButton(TrText("载入计划…"), this);
    m_loadPlan->setObjectName(QStringLiteral("batchLoadPlan"));
    m_loadPlan->setToolTip(PlainToolTip(TrText("CSV 文件，每行 mac,ip[,mask,gateway,dns]")));
    connect(m_loadPlan, &QPushButton::clicked, this, &BatchAddressDialog::OnLoadPlan);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_fault);
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_loadPlan);
    buttons->addWidget(m_run);
    layout->addLayout(buttons);
    resize(560, 360);

    // This comes last because UpdatePlan uses the fields, the fault label, the table and the run
    // button, which must all exist by then.
    m_picked = PickRows(m_setup.listed, m_setup.picked);
    m_entries = m_picked;
    UpdatePlan();
}

BatchAddressDialog::~BatchAddressDialog() = default;

// Accept, reject and Escape all end here, so this one test keeps the dialog open while the worker
// runs.
void BatchAddressDialog::done(int result)
{
    if (!m_running)
        QDialog::done(result);
}

void BatchAddressDialog::closeEvent(QCloseEvent* event)
{
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

QString BatchAddressDialog::SettingsFault() const
{
    // isHidden reports the label's own flag. isVisible would also be false whenever the dialog
    // itself is not on screen, and the fault would be lost.
    return m_fault->isHidden() ? QString() : m_fault->text();
}

bool BatchAddressDialog::ReadFields(BatchSettings& settings) const
{
    // Starts from the values given at setup, which also carry the settings that have no field
    // here. Reading stops at the first field that fails, leaving the later ones at their setup
    // values. Only gateway and DNS may be empty.
    settings = m_setup.settings;
    // With a plan the lines name the addresses: the start field plays no part.
    return (m_plan || ReadField(*m_start, false, settings.start)) && ReadField(*m_mask, false, settings.mask) &&
           ReadField(*m_gateway, true, settings.gateway) && ReadField(*m_dns, true, settings.dns);
}

// Unlike UpdatePlan, this leaves the table and the run button alone: it checks the fields once
// more as a run starts and updates the fault label. A plan fault takes the place of the fields'
// own message.
bool BatchAddressDialog::ReadSettings(BatchSettings& settings)
{
    bool ok = ReadFields(settings);
    BatchSettingsCheck check;
    if (ok)
        check = CheckBatchFields(settings, m_picked, m_plan.has_value());
    QString fault = m_planFault.isEmpty() ? Text(check.message) : m_planFault;
    SetPlainText(*m_fault, fault);
    m_fault->setVisible(!fault.isEmpty());
    return ok && check.fault == NewAddressFault::kNone && m_planFault.isEmpty();
}

void BatchAddressDialog::OnLoadPlan()
{
    if (m_running || m_done)
        return;
    // A chooser supplied in the setup replaces the system's file dialog. An empty path means the
    // user cancelled, and the present plan stays.
    QString path = m_setup.choosePlanFile
                       ? m_setup.choosePlanFile(this)
                       : QFileDialog::getOpenFileName(this, TrText("载入计划…"), QString(),
                                                      TrText("CSV 文件 (*.csv *.txt);;所有文件 (*)"));
    if (!path.isEmpty())
        LoadPlan(path);
}

bool BatchAddressDialog::LoadPlan(const QString& path)
{
    if (m_running || m_done)
        return false;
    // Regular files only, opened without waiting: a FIFO never holds the window.
    PlanFile plan = ReadPlanFile(QFile::encodeName(path).toStdString());
    if (plan.error) {
        // The fault is kept just long enough for UpdatePlan to show it. m_plan and m_picked are
        // not touched, so a plan loaded earlier remains in force. The run button is turned off
        // after the call and stays off until the next UpdatePlan allows it.
        m_planFault = Text(plan.error->message);
        UpdatePlan();
        m_planFault.clear(); // said once; the fields or another file may be tried next
        m_run->setEnabled(false);
        return false;
    }
    m_plan = std::move(plan.lines);
    // The plan decides which devices take part: the rows picked so far are replaced by the listed
    // devices whose MAC the plan names.
    m_picked = PickDevicesByMac(m_setup.listed, PlanMacs(*m_plan));
    // ReadFields skips the start address once there is a plan, so the field is closed to show that
    // it has no effect.
    m_start->setEnabled(false);
    UpdatePlan();
    return true;
}

bool BatchAddressDialog::UpdatePlan()
{
    // A late editingFinished must not replace the rows of a running batch or its outcomes with a
    // fresh preview.
    if (m_running || m_done)
        return false;
    BatchPreviewInput input;
    // The input borrows pointers to members, which is enough because it is used only within this
    // call.
    input.picked = &m_picked;
    input.listed = &m_setup.listed;
    input.planLines = m_plan ? &*m_plan : nullptr;
    input.planFault = m_planFault.toStdString();
    input.fieldsRead = ReadFields(input.settings);
    BatchPreview preview = PreviewBatch(input);
    // These entries are what OnRun later hands to the worker when there is no plan, so the table
    // and the run start from the same rows.
    m_entries = std::move(preview.entries);
    QString fault = Text(preview.fault);
    SetPlainText(*m_fault, fault);
    m_fault->setVisible(!fault.isEmpty());
    ShowEntries(m_entries);
    m_run->setEnabled(preview.runnable);
    return preview.runnable;
}

void BatchAddressDialog::ShowEntries(const std::vector<BatchEntry>& entries)
{
    // Extra rows from an earlier, longer list are dropped here. For the rows that stay, setItem
    // deletes the old cell and takes ownership of the new one.
    m_table->setRowCount(static_cast<int>(entries.size()));
    for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
        const BatchEntry& entry = entries[static_cast<std::size_t>(row)];
        QString outcome = Text(BatchOutcomeText(entry, m_setup.listed));
        QString why = Text(BatchOutcomeNote(entry, m_setup.listed));
        const QString texts[] = {QString::fromStdString(entry.mac), Dotted(entry.from), Dotted(entry.to), outcome};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setToolTip(PlainToolTip(why));
            m_table->setItem(row, column, item);
        }
    }
}

void BatchAddressDialog::OnRun()
{
    BatchSettings settings;
    if (m_running || !ReadSettings(settings))
        return;
    // Set before the fields are disabled: a field losing focus that way can emit editingFinished,
    // and UpdatePlan must already see the batch as running.
    m_running = true;
    m_run->setEnabled(false);
    for (QLineEdit* edit : {m_start, m_mask, m_gateway, m_dns})
        edit->setEnabled(false);
    m_loadPlan->setEnabled(false);
    std::optional<std::vector<PlanLine>> plan = m_plan;
    std::vector<BatchEntry> picked = m_picked;
    if (m_worker.joinable())
        m_worker.join();
    // The worker holds copies only: the dialog may close while it runs.
    std::vector<BatchEntry> entries = m_entries;
    std::vector<DeviceRecord> listed = m_setup.listed;
    std::vector<std::string> interfaces = m_setup.interfaces;
    std::string codePage = m_setup.deviceCodePage;
    std::chrono::milliseconds wait = m_setup.searchWait;
    // A checker from the setup takes precedence; otherwise addresses are probed by ICMP with the
    // timeout from the settings just read.
    BatchAddressChecker check = m_setup.check ? m_setup.check : IcmpAddressChecker(settings.checkTimeout);
    try {
        m_worker = std::jthread([this, entries, listed, interfaces, codePage, wait, settings, check, plan, picked,
                                 sender = m_mailbox.GetSender()]() mutable {
            BatchCheckReport report;
            bool refused = false;
            // With a plan, planning starts again from the picked devices and the lines, not from
            // the previewed entries. A value returned by PlanBatchFromLines counts as a refusal.
            if (plan) {
                entries = picked;
                refused = PlanBatchFromLines(entries, listed, *plan, settings, check, report).has_value();
            } else {
                report = PlanBatch(entries, listed, settings, check);
            }
            // If the address check could not be made or the plan was refused, no device is sent
            // anything, but the entries are still posted so that the dialog leaves its running
            // state.
            if (!report.unavailable && !refused) {
                CodePageConverter codec(codePage);
                SearchSession session(AllowedInterfaces(interfaces), codec);
                // The confirmation looks for the family's devices alone.
                session.SetProtocols({.family = true, .onvif = false});
                RunBatch(session, entries, settings, wait);
            }
            // `this` is used only by the posted call, which runs only while the dialog lives.
            sender.Post([this, entries = std::move(entries), report]() mutable {
                ShowResult(std::move(entries), report);
            });
        });
    } catch (const std::system_error& error) {
        // Creating a std::jthread throws when the system has no thread to give. No ShowResult will
        // follow then, so m_running is cleared here; otherwise the dialog could not be closed.
        DebugTrace("batch thread not started: %s", error.what());
        m_running = false;
        m_run->setEnabled(true);
        m_loadPlan->setEnabled(true);
    }
}

void BatchAddressDialog::ShowResult(std::vector<BatchEntry> entries, BatchCheckReport report)
{
    m_running = false;
    m_done = true; // one batch per dialog: the outcomes stay as they are
    m_entries = std::move(entries);
    ShowEntries(m_entries);
    // The table shows outcomes per device; a failure of the check as a whole gets its own label
    // below the buttons.
    if (report.unavailable) {
        auto* why = new QLabel(this);
        SetPlainText(*why, QString::fromStdString(AddressCheckMessage(report.failure)));
        why->setObjectName(QStringLiteral("batchCheckFailure"));
        why->setWordWrap(true);
        layout()->addWidget(why);
    }
    // Called last, when the table and flags already hold the final state. The callback is
    // optional.
    if (m_setup.finished)
        m_setup.finished();
}

} // namespace trelvik
