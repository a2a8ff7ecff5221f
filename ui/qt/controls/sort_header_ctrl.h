#pragma once

#include <QHeaderView>

#include <cstdint>
#include <span>

namespace trelvik {

// The header of a CSortListCtrl: shows the sort arrow (up for ascending, down for
// descending) on at most one column and applies stored column widths.
class CSortHeaderCtrl : public QHeaderView {
    Q_OBJECT

public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);

    void SetSortArrow(int nColumn, bool bAscending);

    // The column that shows the arrow, -1 for none.
    int SortArrowColumn() const { return m_nArrowColumn; }
    bool SortArrowAscending() const { return m_bArrowAscending; }

    // Loads a stored column layout and applies its widths when its count matches
    // the header's; returns whether it did.
    bool Serialize(std::span<const uint8_t> value);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int m_nArrowColumn = -1;
    bool m_bArrowAscending = true;
};

} // namespace trelvik
