/*
 * Shows a model's columns as editable, checkable, draggable list rows and writes user changes back
 * by row index. reload() fills the list from the model, itemEdited() and dropEvent() carry changes
 * the other way, and row n must stand for column n for both to reach the right column.
 */
#include "gui/exporter/ColumnsConfigView.h"

#include "core/exporter/ColumnConfig.h"

#include <QDropEvent>

namespace kelvara {

ColumnsConfigView::ColumnsConfigView(ColumnsConfigViewModel &model, QWidget *parent)
    : QListWidget(parent), m_model(model)
{
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    connect(this, &QListWidget::itemChanged, this, &ColumnsConfigView::itemEdited);
    reload();
}

void ColumnsConfigView::reload()
{
    // Setting flags and check states on items already in the list emits itemChanged; the flag
    // keeps itemEdited() from taking these for edits.
    m_reloading = true;
    clear();
    for (const ColumnConfig &column : m_model.columns()) {
        auto *item = new QListWidgetItem(column.title, this);
        // Without Qt::ItemIsDropEnabled a drop lands between rows, not on one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEditable
                       | Qt::ItemIsDragEnabled);
        item->setCheckState(column.hidden ? Qt::Unchecked : Qt::Checked);
    }
    m_reloading = false;
}

void ColumnsConfigView::itemEdited(QListWidgetItem *item)
{
    if (m_reloading)
        return;
    const int row = this->row(item);
    if (row < 0 || row >= m_model.columns().size())
        return;
    const ColumnConfig &column = m_model.columns().at(row);
    const bool hidden = item->checkState() != Qt::Checked;
    if (hidden != column.hidden)
        m_model.setHidden(row, hidden);
    if (item->text() != column.title)
        m_model.setTitle(row, item->text());
}

void ColumnsConfigView::dropEvent(QDropEvent *event)
{
    const int from = currentRow();
    QListWidget::dropEvent(event);
    // Dragging row 1 to row 3 passes target 4 to the model; dragging row 3 to row 1 passes 1.
    const int to = currentRow();
    if (from < 0 || to < 0 || from == to)
        return;
    // The list view has moved the row; the model moves its column the same
    // way (its target counts in the list before the move).
    m_model.moveColumns({from}, to > from ? to + 1 : to);
    reload();
    setCurrentRow(to);
}

} // namespace kelvara
