#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace trelvik {

// One row's own data: a copy of each column text, column 0 first, one value free
// for the owner (0 when the row is added), the address the row's reply came from
// (host order, 0 when not known) and the row's tooltip (none when empty). A
// dimmed row is drawn in grey (a device that stopped answering).
struct ListItemData {
    std::vector<QString> ppszTexts;
    uint32_t dwData = 0;
    uint32_t dwReplyFrom = 0;
    QString strToolTip;
    bool bDimmed = false;
};

// The rows of a CSortListCtrl. Each row is held by pointer so that the
// ListItemData an owner got stays the row's across sorts.
class CSortListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Returns the index of the new column, or -1.
    int InsertColumn(int column, const QString& heading);

    int AppendRow(std::vector<QString> texts);
    void RemoveAllRows();
    // Rows appended between the two calls reach the views as one insertion: a burst
    // of replies costs the views one update, not one per row. Meanwhile the owner
    // sees them (RowsHeld, Row, Text) and the views do not yet.
    void BeginRowBatch() { m_batching = true; }
    void EndRowBatch();
    int RowsHeld() const { return static_cast<int>(m_rows.size()); }

    ListItemData* Row(int row);
    const ListItemData* Row(int row) const;
    QString Text(int row, int column) const;
    bool SetText(int row, int column, const QString& text);
    // Sets the tooltip every cell of the row shows; false when there is no such row.
    bool SetToolTip(int row, const QString& text);
    // Draws the row in grey or in the normal colour; false when there is no such row.
    bool SetDimmed(int row, bool dimmed);

    // Puts the rows in the order `less` gives (rows that compare equal keep their
    // order); selection and current row move with their rows.
    void SortRows(const std::function<bool(const ListItemData&, const ListItemData&)>& less);
    // The same, with `less` comparing rows by their current numbers: an owner that
    // worked out a key per row once compares keys rather than texts.
    void SortRowNumbers(const std::function<bool(std::size_t, std::size_t)>& less);

    // Sets column `column` of every row to `textOf(row)`, with one change signal.
    void SetColumnTexts(int column, const std::function<QString(int row)>& textOf);

private:
    // Whether the views know row `row` yet.
    bool Shown(int row) const { return row < m_shownRows; }

    std::vector<QString> m_headings;
    std::vector<std::unique_ptr<ListItemData>> m_rows;
    int m_shownRows = 0; // the rows the views were told of
    bool m_batching = false;
};

} // namespace trelvik
