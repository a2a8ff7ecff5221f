#include "ui/qt/controls/sort_header_ctrl.h"

#include "platform/column_layout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QPainterPath>

namespace trelvik {

namespace {

// The arrow: a small triangle at the right end of the section.
constexpr int kArrowWidth = 8;
constexpr int kArrowHeight = 4;
constexpr int kArrowMargin = 6;

} // namespace

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Any width a column is given or dragged to holds, down to none at all.
    setMinimumSectionSize(0);
    // The list draws its own arrow; the view's sort indicator stays off.
    setSortIndicatorShown(false);
}

void CSortHeaderCtrl::SetSortArrow(int nColumn, bool bAscending)
{
    m_nArrowColumn = nColumn >= 0 && nColumn < count() ? nColumn : -1;
    m_bArrowAscending = bAscending;
    viewport()->update();
}

bool CSortHeaderCtrl::Serialize(std::span<const uint8_t> value)
{
    std::optional<std::vector<int>> widths = ParseColumnLayout(value, count());
    if (!widths)
        return false;
    for (int i = 0; i < count(); ++i)
        resizeSection(i, (*widths)[static_cast<std::size_t>(i)]);
    viewport()->update();
    return true;
}

void CSortHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Two quick clicks on a heading are two clicks (sort, then reverse); only a
    // double click on a divider keeps its own meaning.
    QPoint pos = event->position().toPoint();
    int logical = logicalIndexAt(pos);
    int margin = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    int start = sectionViewportPosition(logical);
    bool onDivider = pos.x() < start + margin || pos.x() >= start + sectionSize(logical) - margin;
    if (event->button() == Qt::LeftButton && logical >= 0 && !onDivider)
        mousePressEvent(event);
    else
        QHeaderView::mouseDoubleClickEvent(event);
}

void CSortHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (logicalIndex != m_nArrowColumn || rect.width() < kArrowWidth + 2 * kArrowMargin)
        return;
    int left = rect.right() - kArrowMargin - kArrowWidth;
    int top = rect.center().y() - kArrowHeight / 2;
    QPainterPath arrow;
    if (m_bArrowAscending) {
        arrow.moveTo(left, top + kArrowHeight);
        arrow.lineTo(left + kArrowWidth, top + kArrowHeight);
        arrow.lineTo(left + kArrowWidth / 2.0, top);
    } else {
        arrow.moveTo(left, top);
        arrow.lineTo(left + kArrowWidth, top);
        arrow.lineTo(left + kArrowWidth / 2.0, top + kArrowHeight);
    }
    arrow.closeSubpath();
    painter->save();
    // The base leaves the painter's clip empty behind it.
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(arrow, palette().color(QPalette::ButtonText));
    painter->restore();
}

} // namespace trelvik
