#pragma once

#include "ui/qt/controls/sort_header_ctrl.h"
#include "ui/qt/controls/sort_list_model.h"

#include <QCollator>
#include <QTableView>

#include <initializer_list>
#include <vector>

namespace trelvik {

// A report-view list whose rows keep their own texts and one owner value. A click
// on a heading (other than column 0) sorts by that column, toggling the direction
// on repeated clicks, and renumbers column 0 from the top; the address column the
// owner names sorts by address value, the others as text in the user's locale.
// Rows added after a sort go to the bottom.
class CSortListCtrl : public QTableView {
    Q_OBJECT

public:
    // The list-view extended styles this control knows.
    static constexpr unsigned LVS_EX_GRIDLINES = 0x00000001;
    static constexpr unsigned LVS_EX_FULLROWSELECT = 0x00000020;
    static constexpr int LVCFMT_LEFT = 0;
    static constexpr int kNoAddressColumn = -1;

    // `addressColumn` holds dotted addresses (kNoAddressColumn for none).
    explicit CSortListCtrl(int addressColumn, QWidget* parent = nullptr);

    void SetExtendedStyle(unsigned style);
    unsigned GetExtendedStyle() const { return m_extendedStyle; }

    // Inserts a left-aligned column; returns its index or -1.
    int InsertColumn(int nCol, const QString& heading, int nFormat, int nWidth);

    // Appends a row of exactly GetNumCols() texts, column 0 first; returns its
    // index, or -1 when the count is wrong.
    int AddItem(const std::vector<QString>& texts);
    int AddItem(std::initializer_list<QString> texts) { return AddItem(std::vector<QString>(texts)); }

    // Removes every row. The sort column, direction and arrow stay.
    void DeleteAllItems();
    // Rows added between the two reach the view as one insertion (CSortListModel).
    void BeginRowBatch() { m_model->BeginRowBatch(); }
    void EndRowBatch() { m_model->EndRowBatch(); }

    // Fixes the row width at the columns inserted so far and applies the column
    // widths stored in the application profile (section "ListCtrls", entry: this
    // control's id), when there are any and their count matches.
    void LoadColumnInfo();

    int GetItemCount() const { return m_model->RowsHeld(); }
    QString GetItemText(int nItem, int nSubItem) const { return m_model->Text(nItem, nSubItem); }
    // Changes a text and the row's copy of it; false when there is no such cell.
    bool SetItemText(int nItem, int nSubItem, const QString& text) { return m_model->SetText(nItem, nSubItem, text); }
    bool SetItemToolTip(int nItem, const QString& text) { return m_model->SetToolTip(nItem, text); }
    bool SetItemDimmed(int nItem, bool dimmed) { return m_model->SetDimmed(nItem, dimmed); }
    ListItemData* GetItemData(int nItem) { return m_model->Row(nItem); }
    const ListItemData* GetItemData(int nItem) const { return m_model->Row(nItem); }

    // Selected rows from the top down.
    std::vector<int> GetSelectedItems() const;

    // The row at a point of the list's viewport, -1 for none.
    int HitTest(const QPoint& viewportPos) const;

    int GetNumCols() const { return m_nNumCols; }
    int GetSortColumn() const { return m_nSortCol; }
    bool IsSortAscending() const { return m_bSortAscending; }
    CSortHeaderCtrl& Header() { return *m_ctlHeader; }
    const CSortHeaderCtrl& Header() const { return *m_ctlHeader; }

    // Orders two rows by the sort column: negative, 0 or positive.
    int CompareItems(const ListItemData& d1, const ListItemData& d2) const;

signals:
    // A left click, a double click and a right click in the rows area, at a point
    // of the viewport (the row under it may be none).
    void ItemClicked(const QPoint& viewportPos);
    void ItemDoubleClicked(const QPoint& viewportPos);
    void ItemRightClicked(const QPoint& viewportPos);

public slots:
    // What a heading click does.
    void OnColumnClick(int column);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void RenumberRows();

    CSortListModel* m_model;
    CSortHeaderCtrl* m_ctlHeader;
    int m_nAddressCol;
    int m_nNumCols = 0;
    int m_nSortCol = -1;
    bool m_bSortAscending = true;
    unsigned m_extendedStyle = 0;
    QCollator m_collator;
};

} // namespace trelvik
