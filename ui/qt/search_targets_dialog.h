#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;

namespace trelvik {

// 搜索其他网段…: the addresses, blocks and ranges that the dialog's searches also ask
// by unicast; what it says and what 确定 does are frontend/search_targets_flow's.
class SearchTargetsDialog : public QDialog {
    Q_OBJECT

public:
    // Told the typed text; returns why it was not kept, empty once it was.
    using AcceptFn = std::function<std::string(const std::string& typed)>;

    SearchTargetsDialog(const std::string& text, AcceptFn accepted, QWidget* parent = nullptr);

    QLineEdit* Edit() const { return m_edit; }
    QLabel* Fault() const { return m_fault; }

public slots:
    void accept() override;

private:
    void ShowCount();

    AcceptFn m_accepted;
    QLineEdit* m_edit = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_fault = nullptr;
};

} // namespace trelvik
