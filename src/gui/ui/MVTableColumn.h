#pragma once

#include <QString>

class QTableView;

namespace kelvara {

// What the application adds to one column of an MVTableView: an image shown
// in its header in place of the title, and the name under which the
// header menu lists it. A plain value, set per logical column with
// MVTableView::setTableColumn().
struct MVTableColumn
{
    // The name of an application image (applicationImage()); a name the
    // application has no image for leaves the header as it is.
    QString imageName;
    // The column's entry in the header menu, in place of its title (both
    // are localisation keys).
    QString altTitle;
};

// The header menu's action for a column: shows a hidden column and hides a
// visible one.
void toggleVisible(QTableView *table, int column);

} // namespace kelvara
