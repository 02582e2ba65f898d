// Fuzz target: a document's stored tax details read into amounts by rate and
// looked up by rate. Any text reads as the shared JSON decoder reads it (a
// text it fails on reads as no rates); a difference aborts.
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/TaxDetails.h"

#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kelvara {
namespace {

// `folder` has to stay declared before `moc`: members are built in declaration order, and the
// initialiser of `moc` asks `folder` for the store's path. On destruction the context handle is
// released first and the folder removed after it.
struct Library
{
    Library()
        : moc(mxSetupCoreDataStack(QUrl::fromLocalFile(folder.filePath(QStringLiteral("fuzz.sqlite"))),
                                   std::make_shared<AppWorkspace>()))
    {
    }

    QTemporaryDir folder;
    std::shared_ptr<Context> moc;
};

// The expected result, worked out without the code under test. One value that is no JSON number,
// or does not convert, empties the whole map: {"19": 1, "7": "x"} gives no rates rather than one.
QMap<QString, QString> decoded(const QString &text)
{
    QMap<QString, QString> amounts;
    const Result<QVariant> parsed = mxJSONDecoder().read(text);
    if (!parsed || parsed.value().typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap object = parsed.value().toMap();
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        const std::optional<Decimal> amount =
            isJsonNumberKind(variantKind(it.value())) ? toDecimalNumber(it.value()) : std::nullopt;
        if (!amount)
            return {};
        amounts.insert(it.key(), amount->toString());
    }
    return amounts;
}

} // namespace
} // namespace kelvara

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kelvara;
    // Set up on the first input and shared by all later ones, so the inputs do not each pay for a
    // new store.
    static Library library;
    // Inputs above 1 MiB (1,048,576 bytes) are skipped.
    if (size > (1u << 20))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    library.moc->performAndWait([&] {
        DocumentSchema *document = createDocument(library.moc.get());
        document->setTaxDetailsJson(text);
        QMap<QString, QString> read;
        const QMap<QString, Decimal> details = mxTaxDetailsObject(*document);
        for (auto it = details.cbegin(); it != details.cend(); ++it)
            read.insert(it.key(), it.value().toString());
        if (read != decoded(text))
            std::abort();
        // The results are dropped: the lookups only have to get through whatever was read.
        for (const double percent : {19.0, 7.0, 0.5})
            (void)taxForRate(*document, details, TaxRateLookup(percent));
        // The context outlives this input, so the document made for it is dropped here.
        library.moc->reset();
    });
    return 0;
}
