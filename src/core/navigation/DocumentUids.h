#pragma once

#include "core/sync/CompactUid.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvara {

// The uids of a list of documents, in list order, held compact: a list holds
// every document of a library, so a uid as mxUUID() makes it (26 ASCII
// characters) takes its 26 bytes, and only a uid of another form (written
// elsewhere) or none (an empty text, for a document without uid) takes a
// text beside, by its position.
//
// A plain value: copy it freely, pass it between threads.
class DocumentUids
{
public:
    qsizetype size() const { return qsizetype(m_uids.size()); }
    bool isEmpty() const { return m_uids.empty(); }
    // The uid at `position` (0 <= position < size()).
    QString at(qsizetype position) const;

    void reserve(qsizetype count) { m_uids.reserve(size_t(count)); }
    // Gives back the room reserved beyond the uids held.
    void squeeze() { m_uids.shrink_to_fit(); }
    void append(const QString &uid);
    // A uid as SQLite gives it (UTF-8).
    void append(QByteArrayView utf8);
    void clear();

    QStringList toList() const;
    static DocumentUids fromList(const QStringList &uids);

    friend bool operator==(const DocumentUids &a, const DocumentUids &b)
    {
        return a.m_uids == b.m_uids && a.m_other == b.m_other;
    }

private:
    // At the place of a uid in m_other: no compact uid holds a NUL.
    static constexpr CompactUid kElsewhere{};

    std::vector<CompactUid> m_uids;
    QHash<qsizetype, QString> m_other;
};

} // namespace kelvara
