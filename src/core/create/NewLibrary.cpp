/*
 * Creates a new library package on disk and can ask the controller to open it. The file work runs
 * in a fixed order of folder, README, info file and first transaction; the transaction comes last
 * because it is built from the info file's hash. Its content comes from a callback, for which
 * createNewLibrary() supplies the initial settings and device records. An error at any step ends
 * the work and is returned to the caller.
 */
#include "core/create/NewLibrary.h"

#include "core/create/DefaultTemplates.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"
#include "core/library/LibraryController.h"
#include "core/model/DeviceIdentity.h"
#include "core/model/DocumentJSONKeyTables.h"
#include "core/model/Schema.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncTransaction.h"
#include "core/sync/SyncTransactionFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace kelvara {
namespace {

// The key check of the change objects: a key the record type does not know
// is logged and used all the same (the sync engine skips what it cannot map).
QString checkedKey(const char *entityName, const char *key)
{
    return checkedAttributeKey(QString::fromLatin1(key), QString::fromLatin1(entityName));
}
// Keys of the settings record go through this one and keys of the local record through lname(), as
// the check depends on the record type.
QString sname(const char *key) { return checkedKey("SettingsSchema", key); }
QString lname(const char *key) { return checkedKey("LocalSchema", key); }

// The step becomes the error's code, so a caller can tell which stage failed without reading the
// message, which carries the path and the detail.
Error stepError(NewLibraryError step, const QUrl &url, const QString &detail)
{
    return Error::make(QString::fromLatin1(kNewLibraryErrorDomain), step,
                       QStringLiteral("Failed to create new library at ") + url.toLocalFile()
                           + QStringLiteral(": ") + detail);
}

} // namespace

// `changes` is called at most once, after README and info file are written. An error from it is
// returned as it is, without a step code or the path added, whereas the function's own failures go
// through stepError().
Result<CreatedLibrary> writeLibraryPackage(const QUrl &url, const std::optional<QString> &password,
                                           const std::function<Result<QVariantList>()> &changes)
{
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return stepError(NewLibraryError::folder, url, QStringLiteral("The folder could not be created."));
    // Looks at the disk again after the attempt to create the folder, so nothing is written below
    // unless the path is a folder by now.
    if (!QFileInfo(path).isDir())
        return stepError(NewLibraryError::folder, url, QStringLiteral("Something other than a folder is there."));

    MxStorageSystem storage(url);
    if (const Result<void> readme = storage.writeReadme(); !readme)
        return stepError(NewLibraryError::readme, url, readme.error().message);

    CreatedLibrary created{url, mxUUID(), QString()};
    created.clientId = mxUUID(); // made after the workspace id

    const Result<QString> infoHash = storage.createInfoFile(created.workspaceId, created.clientId, password);
    if (!infoHash)
        return stepError(NewLibraryError::infoFile, url, infoHash.error().message);

    const Result<QVariantList> firstChanges = changes();
    if (!firstChanges)
        return firstChanges.error();
    const QByteArray transaction = transactionInitalChanges(firstChanges.value(), infoHash.value());
    // Index 0 makes this the first transaction of the client id created above, the same id that
    // went into the info file.
    if (const Result<QString> written = writeSyncTransaction(storage, created.clientId, 0, transaction); !written)
        return stepError(NewLibraryError::transaction, url, written.error().message);
    return created;
}

// Returns two records: the settings under a fixed shared id, and one for the current device under
// the device's own id.
QVariantList initialLibraryChanges(const QString &currency, const QMap<QString, TaxRate> &taxRates)
{
    // The fallback is applied once and used twice below, for the currency itself and for the date
    // format.
    const QString sCurrency = currency.isEmpty() ? QStringLiteral("USD") : currency;
    QVariantMap rates;
    for (auto it = taxRates.cbegin(); it != taxRates.cend(); ++it)
        rates.insert(it.key(), it.value().toJsonObject());

    // The members in the order of the settings record's table; the file's
    // writer sorts them, so the order shows only here.
    QVariantMap settingsChange;
    settingsChange.insert(QStringLiteral("_id"), QString::fromLatin1(kSharedSettingsUid));
    settingsChange.insert(QStringLiteral("_type"), QStringLiteral("settings"));
    settingsChange.insert(sname("sCurrency"), sCurrency);
    settingsChange.insert(QStringLiteral("sTaxRates"), rates);
    settingsChange.insert(sname("sShowReference"), false);
    // These parts start out shown, in contrast to the reference above, which starts hidden.
    for (const char *key : {"sShowTitle", "sShowTax", "sShowContact", "sShowCategory", "sShowTag", "sShowNotes",
                            "sShowPayment", "sShowBank"})
        settingsChange.insert(sname(key), true);
    settingsChange.insert(sname("sTemplateBankReason"), defaultTemplateBankReason());
    settingsChange.insert(sname("sTemplateExport"), defaultTemplateExport());
    settingsChange.insert(sname("sTemplatePDFBottomLeft"), defaultTemplatePDFBottomLeft());
    settingsChange.insert(sname("sTemplatePDFBottomRight"), defaultTemplatePDFBottomRight());
    settingsChange.insert(sname("sTemplatePDFTopLeft"), defaultTemplatePDFTopLeft());
    settingsChange.insert(sname("sTemplatePDFTopRight"), defaultTemplatePDFTopRight());
    settingsChange.insert(sname("sTemplateReference"), defaultTemplateReference());
    // Compares the currency after the fallback, not the argument: an empty argument becomes USD
    // and gives true, while EUR gives false.
    settingsChange.insert(sname("sFeatureDateFormatMDY"), sCurrency == u"USD");

    const QString deviceName = currentDeviceName();
    QVariantMap localChange;
    // Using the device's id keeps this record apart from those of other devices, unlike the
    // settings, which share one id.
    localChange.insert(QStringLiteral("_id"), currentDeviceId());
    localChange.insert(QStringLiteral("_type"), QStringLiteral("local"));
    localChange.insert(lname("title"), deviceName);
    localChange.insert(lname("name"), deviceName);
    localChange.insert(lname("lExportPDF"), true);
    localChange.insert(lname("lExportXLS"), true);
    return {settingsChange, localChange};
}

// The package is written with the initial changes as its first transaction. A failure is logged
// here and still returned, so a caller has to present it but need not log it again.
Result<CreatedLibrary> createNewLibrary(const QUrl &url, const NewLibrarySettings &settings)
{
    // Capturing the settings by reference works because the callback is called before
    // writeLibraryPackage() returns and is not kept.
    Result<CreatedLibrary> created = writeLibraryPackage(url, settings.password, [&settings]() -> Result<QVariantList> {
        return initialLibraryChanges(settings.currency, settings.taxRates);
    });
    if (!created) {
        // What was made goes to the Trash; a failure of that move is ignored.
        if (QFileInfo::exists(url.toLocalFile()))
            QFile::moveToTrash(url.toLocalFile());
        log.error(created.error().message);
    }
    return created;
}

// Opening is requested only after the package was written completely. The result tells about the
// creation alone: a success does not say that the library has been opened.
Result<CreatedLibrary> createAndOpenLibrary(LibraryController &controller, const QUrl &url,
                                            const NewLibrarySettings &settings)
{
    Result<CreatedLibrary> created = createNewLibrary(url, settings);
    if (created)
        controller.openLibraryWhenValid(url);
    return created;
}

} // namespace kelvara
