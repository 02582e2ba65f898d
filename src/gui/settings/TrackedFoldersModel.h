#pragma once

#include <QAbstractTableModel>
#include <QList>

#include <memory>

namespace kelvara {

class Context;
class SourceSchema;

// The tracked folders of this device in one library, as table rows: title
// with the row image, the folder's path, and "delete after import" (a check
// box offered while the option may be switched). Fetched on refetch().
// Main thread.
class TrackedFoldersModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { titleColumn, pathColumn, deleteAfterImportColumn, columnCount_ };

    explicit TrackedFoldersModel(std::shared_ptr<Context> moc, QObject *parent = nullptr);

    // Fetches this device's records that are not deleted again.
    void refetch();
    SourceSchema *source(int row) const;
    int fetchCount() const { return m_fetchCount; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    std::shared_ptr<Context> m_moc;
    QList<SourceSchema *> m_sources;
    int m_fetchCount = 0;
};

} // namespace kelvara
