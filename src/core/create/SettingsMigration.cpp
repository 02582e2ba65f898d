/*
 * Carries the settings of a library's Settings.plist, together with values from the user defaults,
 * into the library's shared and local settings records. migrateSettings() checks the
 * preconditions, loads the file, and runs takeOver() and the save in one block on the library's
 * context; takeOver() reads the file through FileValues, which treats a value of an unexpected
 * type as absent. After a successful save, removeOnceWritten() queues the deletion of the file
 * behind the pending writes. A migrated flag in the shared record makes later calls return early,
 * and a failure on the way leaves the file in place.
 */
#include "core/create/SettingsMigration.h"
#include "core/create/DefaultTaxRates.h"
#include "core/foundation/environment/MVKelvaraSettings.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/FileSystemSupport.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/sync/MxSyncManager.h"
#include "core/sync/SyncRound.h"
#include "core/sync/SyncWriteLoop.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>


namespace kelvara {
namespace {

// The values of the settings file, read by the rules of their kinds.
class FileValues
{
public:
    // Keeps only a reference, so the settings object must outlive this reader. In
    // migrateSettings() the reader is a temporary that lives for the takeOver() call.
    explicit FileValues(const MVKelvaraSettings &settings) : m_settings(settings) {}

    // Nothing is converted: a number stored under the key counts as absent, and the caller's
    // fallback applies.
    std::optional<QString> text(const char *key) const
    {
        const QVariant value = m_settings.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
    }
    // Only a real boolean counts; a stored number 1 gives the fallback, not true.
    bool boolean(const char *key, bool fallback = false) const
    {
        const QVariant value = m_settings.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
    }
    std::optional<double> number(const char *key) const { return numberOf(m_settings.value(QString::fromLatin1(key))); }
    // Stored template text: the data's base64 without line breaks and "=".
    std::optional<QString> templateText(const char *key) const
    {
        // Only binary data is accepted. The single byte "a" encodes to "YQ==" and is returned as
        // "YQ". Data of length zero gives a text that is set but empty, which differs from the
        // unset result for a missing key.
        const QVariant value = m_settings.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        return QString::fromLatin1(value.toByteArray().toBase64()).remove(u'=');
    }
    std::optional<QDateTime> date(const char *key) const
    {
        const QVariant value = m_settings.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QDateTime ? std::optional<QDateTime>(value.toDateTime()) : std::nullopt;
    }
    QVariant value(const char *key) const { return m_settings.value(QString::fromLatin1(key)); }

    static std::optional<double> numberOf(const QVariant &value)
    {
        // The type is tested first because QVariant would also convert booleans and numeric
        // strings; here these give no number.
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Int:
        case QMetaType::Double:
            return value.toDouble();
        default:
            return std::nullopt;
        }
    }

private:
    const MVKelvaraSettings &m_settings;
};

// Limits the value to the bounds of the integer type before the cast, which drops the fraction:
// for qint16, 40000 gives 32767 and 2.9 gives 2.
template<typename Integer>
Integer clamped(double value)
{
    // Only NaN differs from itself. It has no place in an ordering, so clamping could not bring it
    // into range; it becomes 0.
    if (!(value == value))
        return 0;
    const double low = double(std::numeric_limits<Integer>::min());
    const double high = double(std::numeric_limits<Integer>::max());
    return Integer(std::clamp(value, low, high));
}

// "MVPrefRatesVAT": a list of numbers; anything else gives the region's rates.
QMap<QString, TaxRate> taxRatesOf(const QVariant &value)
{
    // An empty list is still a list: it gives no rates at all, not those of the region.
    if (value.typeId() != QMetaType::QVariantList)
        return defaultTaxRatesForCurrentRegion();
    QMap<QString, TaxRate> rates;
    for (const QVariant &element : value.toList()) {
        const std::optional<double> rate = FileValues::numberOf(element);
        // All or nothing: one element that is no number discards the rates read so far, so the
        // result never mixes the file's rates with the region's.
        if (!rate)
            return defaultTaxRatesForCurrentRegion();
        // The key is the formatted rate. If the formatter gives nothing, 17 significant digits are
        // enough to keep two different doubles apart. Rates that share a key end as one entry, the
        // later replacing the earlier.
        const QString key = mxTaxRateKeyFormatter().string(*rate).value_or(QString::number(*rate, 'g', 17));
        rates.insert(key, TaxRate{*rate});
    }
    return rates;
}


// Must run inside the context block of migrateSettings(), which also saves. Each field set here is
// overwritten, with the fallback where the source has no usable value. Some keys come from the
// file and others from the user defaults, so check which source a key belongs to before moving a
// line.
void takeOver(SettingsSchema &share, LocalSchema &local, const FileValues &file, const UserDefaults &defaults,
              const std::function<QDateTime()> &now)
{
    const QString currency = systemCurrencyCode();
    // The system's currency is used only when the file has no text under the key, and "USD" only
    // when the system names none either.
    share.setSCurrency(file.text("MVDefaultCurrency").value_or(currency.isEmpty() ? QStringLiteral("USD") : currency));
    setMxTaxRates(share, taxRatesOf(file.value("MVPrefRatesVAT")));
    share.setSSepaDebitorName(file.text("SepaDebitorName").value_or(QString()));
    share.setSSepaDebitorIBAN(file.text("SepaDebitorIBAN").value_or(QString()));
    share.setSSepaDebitorBIC(file.text("SepaDebitorBIC").value_or(QString()));
    share.setSJournalViewPerYear(clamped<qint16>(file.number("JournalViewPerYear").value_or(1)));

    auto flag = [&defaults](const char *key, bool fallback) {
        return defaults.boolValue(QString::fromLatin1(key), fallback);
    };
    share.setSPaymentDateSignificant(flag("PaymentDateSignificant", false));
    local.setLShowArchived(flag("ShowArchived", false));
    share.setSShowReference(flag("showReference", false));
    share.setSShowTitle(flag("showTitle", true));
    share.setSShowTax(flag("showTax", true));
    share.setSShowContact(flag("showSender", true));
    share.setSShowCategory(flag("showCategory", true));
    share.setSShowTag(flag("showTags", true));
    share.setSShowNotes(flag("showNotes", true));
    share.setSShowPayment(flag("showPayment", true));
    share.setSShowBank(flag("showBank", true));

    // A missing template is handed on as unset, unlike the debitor texts above, which become
    // empty.
    share.setSTemplateExport(file.templateText("exportPattern"));
    share.setSTemplateBankReason(file.templateText("reasonPattern"));
    share.setSTemplatePDFTopLeft(file.templateText("topLeftPattern"));
    share.setSTemplatePDFTopRight(file.templateText("topRightPattern"));
    share.setSTemplatePDFBottomLeft(file.templateText("bottomLeftPattern"));
    share.setSTemplatePDFBottomRight(file.templateText("bottomRightPattern"));
    share.setSTemplateReference(file.templateText("referencePattern"));
    share.setSReferenceCounter(clamped<qint64>(file.number("referenceCounter").value_or(0)));
    const QDateTime imported = file.date("recentImportDate").value_or(now());
    // Milliseconds since 1970 become seconds: 1500 is stored as 1.5. Without a date in the file,
    // the time from `now` is used.
    share.setSImportDateRecent(float(double(imported.toMSecsSinceEpoch()) / 1000.0));

    local.setLExportCSV(file.boolean("ExportCSV"));
    local.setLExportDATEV(flag("ExportDATEV", false));
    local.setLExportJSON(flag("ExportJSON", false));
    local.setLExportOriginal(flag("ExportOriginal", false));
    local.setLExportPDF(flag("ExportPDF", true));
    local.setLExportPDFFormatted(flag("ExportPDFFormatted", false));
    local.setLExportPDFDuplex(flag("ExportPDFDuplex", false));
    // toLongLong() reports through `isInteger` whether the value converts; one that does not gives
    // mode 0. One that does is limited to 16 bits, so 70000 gives 32767.
    bool isInteger = false;
    const qint64 mode = defaults.value(QStringLiteral("ExportPDFMode")).toLongLong(&isInteger);
    local.setLExportPDFMode(isInteger ? clamped<qint16>(double(mode)) : 0);
    local.setLExportXLS(flag("ExportXLS", true));
    local.setLExportXLSGrouped(flag("ExportXLSGrouped", false));
    local.setLExportSign(flag(kEarlierExportSignKey, false));
    local.setLExportZIP(flag("ExportZIP", false));

    local.setLReportAttach(file.boolean("ReportAttach"));
    local.setLReportAttachFormatted(file.boolean("ReportAttachFormatted"));
    local.setLReportLandscape(file.boolean("ReportShowLandscape"));
    local.setLReportSign(file.boolean("ReportSign"));
    local.setLReportSum(file.boolean("ReportShowSum"));
    local.setLReportTitle(file.text("ReportTitle").value_or(QString()));

    local.setLDashboardAmountsNet(flag("DashboardAmountsNet", false));
    share.setSFeatureDateFormatMDY(flag("DateFormatMDY", false));

    // These values are fixed and have no source in the file or the defaults. The last one is the
    // flag migrateSettings() tests first; being saved together with the settings, it cannot be
    // stored without them.
    share.setSFeatureIdentifier(false);
    share.setSFeatureCurrency(true);
    share.setSDuplicateDetection(true);
    share.setSExchangeRate(true);
    share.setSFeatureClassification(true);
    share.setSDidMigrateFromPlist(true);
}

// The settings file goes only once the take-over is in this device's
// transaction files: the local database is rebuilt from them after a crash,
// so until then the file is what keeps the settings. The save queued that
// transaction on the write queue; the removal follows it there and happens
// only when nothing is left unwritten. A write that failed keeps the file
// (the transaction is retried, and written at the next opening at the latest).
void removeOnceWritten(const std::shared_ptr<MxSyncManager> &sync, const QString &path)
{
    if (!sync) {
        log.warning(QStringLiteral("#sync migrateSettings: no sync, Settings.plist stays"));
        return;
    }
    const SyncWriteLoop &writeLoop = sync->writeLoop();
    // The operation runs on the write queue, possibly after this function has returned. The path
    // is therefore copied, while the write loop is held by reference and has to exist until the
    // operation has run.
    sync->writeQueue().addOperation(makeWriteQueueOperation([&writeLoop, path] {
        if (!writeLoop.unwrittenTransactions().isEmpty()) {
            log.warning(QStringLiteral("#sync migrateSettings: the settings are not written yet, Settings.plist stays"));
            return;
        }
        // Some platforms refuse to delete a read-only file, so that mark is cleared first. Should
        // the file remain even so, the saved flag keeps it from being taken over again.
        mxSetReadOnly(QUrl::fromLocalFile(path), false);
        QFile::remove(path);
    }));
}

} // namespace

void migrateSettings(Library &library, const UserDefaults &defaults, const std::function<QDateTime()> &now)
{
    const std::shared_ptr<Context> moc = library.moc();
    SettingsSchema *share = library.settingsShare();
    // The context is tested before it is used to read the flag. The read goes through
    // performAndWait(), as the later changes to the same record do.
    if (!moc || !share || moc->performAndWait([share] { return share->sDidMigrateFromPlist(); }))
        return;
    const QUrl url = library.fileURL();
    if (url.isEmpty())
        return;
    const QString path = url.toLocalFile() + QStringLiteral("/Settings.plist");
    // Returns without a message, since a library may simply have no such file. The flag stays
    // unset in that case.
    if (!mxIsReadableRegularFile(QUrl::fromLocalFile(path)))
        return;
    LocalSchema *local = library.settingsLocal();
    if (!local)
        return;
    const MVKelvaraSettings settings(QUrl::fromLocalFile(path), {});
    // A file that did not load is reported to the user before any record is touched. As the flag
    // also stays unset, the next call tries again.
    if (!settings.loadedFile()) {
        log.userWarning(QStringLiteral("The settings of the earlier library were not taken over: Settings.plist ")
                        + (settings.loadError().isEmpty() ? QStringLiteral("could not be read")
                                                          : QStringLiteral("is refused: ") + settings.loadError()));
        return;
    }
    log.info(QStringLiteral("#sync #read migrateSettings plist once!"));
    // Capturing by reference works because performAndWait() hands back the block's result, so the
    // block is done before these locals go. Its value is that of the save, which decides whether
    // the file may be removed.
    const bool saved = moc->performAndWait([&] {
        takeOver(*share, *local, FileValues(settings), defaults, now);
        return mxSaveAndHandleError(*moc);
    });
    if (!saved) {
        log.warning(QStringLiteral("#sync migrateSettings: the settings were not saved, Settings.plist stays"));
        return;
    }
    // Has to come after the save, which is what puts the transaction on the write queue; queued
    // earlier, the removal could run ahead of it.
    removeOnceWritten(library.sync(), path);
}

} // namespace kelvara
