#pragma once

#include "discovery/search_targets.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;

namespace trelvik {

// 搜索其他网段…: the addresses, blocks and ranges that the dialog's searches also ask
// by unicast. The list is checked as trelvik-cli checks --target; an empty list
// ends the targeted search.
class SearchTargetsDialog : public QDialog {
    Q_OBJECT

public:
    // Told the accepted text and its list; false when it could not be kept.
    using AcceptFn = std::function<bool(const std::string& text, const TargetList& list)>;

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
