/*
 * Presents source records as a table whose only editable cell is a check box. refetch() alone
 * fills m_sources, sorted by title, and the other methods reach a record by its row through
 * source(). setData() writes the check state to the record, saves the context and announces the
 * change. The list holds plain pointers, while the model keeps the context itself alive; without a
 * context the table stays empty.
 */
#include "gui/settings/TrackedFoldersModel.h"

#include "core/foundation/text/Localization.h"
#include "core/importer/folders/SourceRecords.h"
#include "core/model/ContextHelpers.h"
#include "core/model/SourceSchema.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace kelvara {

namespace {

// No name gives no image, and a name other than the two below gives the folder icon. The mail icon
// comes from the icon theme, with a built-in one as fallback.
QIcon rowImage(const std::optional<QString> &name)
{
    if (!name)
        return {};
    QStyle *style = QApplication::style();
    if (*name == QLatin1String("Files"))
        return style->standardIcon(QStyle::SP_FileIcon);
    if (*name == QLatin1String("Mail"))
        return QIcon::fromTheme(QStringLiteral("mail-message"), style->standardIcon(QStyle::SP_FileDialogDetailedView));
    return style->standardIcon(QStyle::SP_DirIcon);
}

} // namespace

TrackedFoldersModel::TrackedFoldersModel(std::shared_ptr<Context> moc, QObject *parent)
    : QAbstractTableModel(parent)
    , m_moc(std::move(moc))
{
}

void TrackedFoldersModel::refetch()
{
    // The reset must enclose the change of m_sources, so that views drop their old indexes and
    // selection instead of using them on the new rows.
    beginResetModel();
    m_sources = m_moc ? sourceAllActive(*m_moc) : QList<SourceSchema *>();
    // Sorted by the rules of the user's language; a missing title counts as empty.
    std::sort(m_sources.begin(), m_sources.end(), [](SourceSchema *a, SourceSchema *b) {
        return a->title().value_or(QString()).localeAwareCompare(b->title().value_or(QString())) < 0;
    });
    ++m_fetchCount;
    endResetModel();
}

// An invalid index has row -1 and so gives nullptr here, which data(), flags() and setData() rely
// on.
SourceSchema *TrackedFoldersModel::source(int row) const
{
    return row >= 0 && row < m_sources.size() ? m_sources.at(row) : nullptr;
}

int TrackedFoldersModel::rowCount(const QModelIndex &parent) const
{
    // Rows of a table have no children, so a valid parent has to give 0.
    return parent.isValid() ? 0 : int(m_sources.size());
}

int TrackedFoldersModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant TrackedFoldersModel::data(const QModelIndex &index, int role) const
{
    SourceSchema *record = source(index.row());
    if (!record)
        return {};
    switch (index.column()) {
    case titleColumn:
        if (role == Qt::DisplayRole)
            return record->title().value_or(QString());
        if (role == Qt::DecorationRole)
            return rowImage(sourceImageName(*record));
        if (role == Qt::ToolTipRole)
            return sourceSubTitle(*record);
        break;
    case pathColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return sourceSubTitle(*record);
        break;
    // No display text is given, so the cell shows just the box; an option never set shows as
    // unchecked.
    case deleteAfterImportColumn:
        if (role == Qt::CheckStateRole)
            return record->deleteAfterImport().value_or(false) ? Qt::Checked : Qt::Unchecked;
        break;
    default:
        break;
    }
    return {};
}

QVariant TrackedFoldersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case titleColumn:
        return lc(QStringLiteral("source.column.title"));
    case pathColumn:
        return lc(QStringLiteral("source.column.path"));
    case deleteAfterImportColumn:
        return lc(QStringLiteral("source.column.deleteAfterImport"));
    default:
        return {};
    }
}

Qt::ItemFlags TrackedFoldersModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == deleteAfterImportColumn) {
        flags |= Qt::ItemIsUserCheckable;
        SourceSchema *record = source(index.row());
        // Without the enabled flag the box is greyed and the view won't let the user switch it.
        if (!record || !sourceCanDeleteAfterImport(*record))
            flags &= ~Qt::ItemIsEnabled;
    }
    return flags;
}

bool TrackedFoldersModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    SourceSchema *record = source(index.row());
    if (!record || index.column() != deleteAfterImportColumn || role != Qt::CheckStateRole || !m_moc)
        return false;
    // The state arrives as a number; only Qt::Checked switches the option on, and a partial check
    // counts as off.
    record->setDeleteAfterImport(value.toInt() == Qt::Checked);
    mxSaveAndHandleError(*m_moc);
    Q_EMIT dataChanged(index, index);
    return true;
}

} // namespace kelvara
