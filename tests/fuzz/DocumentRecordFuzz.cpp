// Fuzz target: a document JSON record (an "import.json" file, a record a
// script or another program hands over) read as JSON and filled into a
// document, in normal and in duplicate mode, with its asset entries looked
// up beside a record file in a folder of its own. Nothing is saved; the
// context forgets each input's document.
#include "core/documentrecord/DocumentJSONReader.h"
#include "core/foundation/json/JsonReader.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <memory>

namespace kelvara {
namespace {

struct Library
{
    Library()
        : moc(mxSetupCoreDataStack(QUrl::fromLocalFile(folder.filePath(QStringLiteral("fuzz.sqlite"))),
                                   std::make_shared<AppWorkspace>()))
    {
        QDir(folder.path()).mkpath(QStringLiteral("files"));
        QFile file(folder.filePath(QStringLiteral("files/scan.pdf")));
        if (file.open(QIODevice::WriteOnly))
            file.write("%PDF-1.4\n");
    }

    QTemporaryDir folder;
    std::shared_ptr<Context> moc;
};

} // namespace
} // namespace kelvara

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvara;
    static Library library;
    if (size > (64u << 20))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Result<QVariant> record = JsonReader().read(bytes);
    if (!record || record.value().typeId() != QMetaType::QVariantMap)
        return 0;
    const QUrl recordFile = QUrl::fromLocalFile(library.folder.filePath(QStringLiteral("records.json")));
    library.moc->performAndWait([&] {
        DocumentSchema *document = createDocument(library.moc.get());
        fromJSONObject(*document, record.value().toMap(), size % 2 == 1, recordFile);
        library.moc->reset();
    });
    return 0;
}
