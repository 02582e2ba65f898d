// Fuzz target: what the desktop's search hands over (the terms of GNOME
// Shell and KRunner, one a line, and result ids) searched in a filled index
// as the program answers them, and the stored cursor and pass progress of
// the index as the defaults file holds them.
#include "core/desktopsearch/DesktopSearchResults.h"
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightRecord.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

const QList<kelvara::DesktopSearchResults::Index> &indexes()
{
    static QTemporaryDir folder;
    static const QList<kelvara::DesktopSearchResults::Index> filled = [] {
        const QString path = folder.filePath(QStringLiteral("index.sqlite"));
        auto opened = kelvara::SearchIndexFile::open(path);
        if (!opened.ok())
            std::abort();
        kelvara::SpotlightRecord record;
        record.id = QStringLiteral("doc1");
        record.title = QStringLiteral("Hotel Müller");
        record.text = QStringLiteral("Zimmer 12, Frühstück");
        record.keywords = {QStringLiteral("ACME GmbH")};
        if (!opened.value()->index({record}, QStringLiteral("W")).ok())
            std::abort();
        return QList<kelvara::DesktopSearchResults::Index>{{QStringLiteral("W"), path}};
    }();
    return filled;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = text.split(u'\n');
    // Any text is words to find, or a search refused for its size.
    const kelvara::Result<QStringList> found = kelvara::DesktopSearchResults::search(indexes(), lines);
    const kelvara::Result<QStringList> words = kelvara::DesktopSearchResults::queryWords(lines);
    if (found.ok() != words.ok())
        std::abort();
    (void)kelvara::DesktopSearchResults::metas(indexes(), lines);
    (void)kelvara::SpotlightCursor::fromJson(bytes);
    (void)kelvara::SpotlightPassProgress::fromJson(bytes);
    return 0;
}
