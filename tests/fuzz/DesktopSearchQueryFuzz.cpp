// Fuzz target: what the desktop's search hands over (the terms of GNOME
// Shell and KRunner, one a line) searched in a filled index, and the stored
// cursor and pass progress of the index as the defaults file holds them.
#include "core/desktopsearch/SearchIndexFile.h"
#include "core/desktopsearch/SpotlightRecord.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

kelvara::SearchIndexFile &index()
{
    static QTemporaryDir folder;
    static std::unique_ptr<kelvara::SearchIndexFile> file = [] {
        auto opened = kelvara::SearchIndexFile::open(folder.filePath(QStringLiteral("index.sqlite")));
        if (!opened.ok())
            std::abort();
        kelvara::SpotlightRecord record;
        record.id = QStringLiteral("doc1");
        record.title = QStringLiteral("Hotel Müller");
        record.text = QStringLiteral("Zimmer 12, Frühstück");
        record.keywords = {QStringLiteral("ACME GmbH")};
        if (!opened.value()->index({record}, QStringLiteral("W")).ok())
            std::abort();
        return std::move(opened).value();
    }();
    return *file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    // Any text is words to find: the search never fails on its input.
    if (!index().search(QString(text).replace(u'\n', u' '), 50).ok())
        std::abort();
    (void)index().items(text.split(u'\n'));
    (void)kelvara::SpotlightCursor::fromJson(bytes);
    (void)kelvara::SpotlightPassProgress::fromJson(bytes);
    return 0;
}
