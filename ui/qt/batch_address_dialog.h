#pragma once
// 批量修改IP: the selected devices get addresses counting up from a start address,
// or the devices of a loaded plan file each the address of its line.
#include "ui/qt/window_mailbox.h"
#include "netconfig/address_batch.h"
#include "platform/code_page.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace trelvik {

// Plans and runs one batch: the plan is shown as soon as the fields read well;
// 开始 checks, sends and searches again on a worker thread while the window stays live.
class BatchAddressDialog : public QDialog {
    Q_OBJECT

public:
    struct Setup {
        std::vector<std::size_t> picked;  // the selected rows, top down, as indices into `listed`
        std::vector<DeviceRecord> listed; // every row of the list
        BatchSettings settings;           // start, mask, gateway and DNS from the form
        std::vector<std::string> interfaces;
        std::string deviceCodePage;
        std::chrono::milliseconds searchWait{3000};
        BatchAddressChecker check;        // empty: the ICMP check
        std::function<void()> finished;   // on the window thread, after the outcomes are shown
        // Asks for the plan file to load; empty: the system's file dialog. An empty answer loads nothing.
        std::function<QString(QWidget*)> choosePlanFile;
    };

    static constexpr int kColumnOutcome = 3;

    explicit BatchAddressDialog(Setup setup, QWidget* parent = nullptr);
    ~BatchAddressDialog() override;

    QTableWidget& PlanTable() { return *m_table; }
    // Why the fields cannot be planned (the new-address rule); empty while they can.
    QString SettingsFault() const;
    QPushButton& RunButton() { return *m_run; }
    QPushButton& LoadPlanButton() { return *m_loadPlan; }
    bool HasPlanFile() const { return m_plan.has_value(); }
    bool IsRunning() const { return m_running; }
    bool IsDone() const { return m_done; }

public slots:
    // Plans again from the fields, without the address check; false when a field is wrong.
    bool UpdatePlan();
    void OnRun();
    // Asks for a plan file and loads it.
    void OnLoadPlan();
    // The plan's devices (found by MAC among the listed rows) replace the selected
    // ones, each with its line's address. False, with the reason shown, when the
    // file cannot be read or a line is invalid; the plan is then as it was.
    bool LoadPlan(const QString& path);

protected:
    // While the batch runs the dialog stays: its outcomes are still to come.
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // False when a field does not read as an address or the new-address rule refuses them.
    bool ReadFields(BatchSettings& settings) const;
    bool ReadSettings(BatchSettings& settings);
    void ShowEntries(const std::vector<BatchEntry>& entries);
    void ShowResult(std::vector<BatchEntry> entries, BatchCheckReport report);

    Setup m_setup;
    std::vector<BatchEntry> m_picked;  // as picked, before any plan
    std::vector<BatchEntry> m_entries; // the plan shown, then the outcomes
    std::optional<std::vector<PlanLine>> m_plan; // a loaded plan file's lines
    QString m_planFault;                         // why the last plan file was not loaded
    QLineEdit* m_start = nullptr;
    QLineEdit* m_mask = nullptr;
    QLineEdit* m_gateway = nullptr;
    QLineEdit* m_dns = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_fault = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_loadPlan = nullptr;
    bool m_running = false;
    bool m_done = false;
    WindowMailbox m_mailbox;
    std::jthread m_worker; // last: joined before the mailbox goes
};

} // namespace trelvik
