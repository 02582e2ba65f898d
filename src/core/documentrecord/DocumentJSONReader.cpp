/*
 * Writes an imported JSON record into a document and finds the bytes of its assets.
 * fromJSONObject() first applies the duplicate rules, which can end the import or strip keys from
 * a working copy, and then sets the fields from that copy, with the assets near the end. The order
 * matters in several places, because later steps override or ask about what earlier ones set.
 * Nothing is returned as an error: unusable values are skipped, some with a warning.
 * processAssetFromJSON() tries the possible sources in a fixed order and hands the first
 * acceptable bytes to a callback.
 */
#include "core/documentrecord/DocumentJSONReader.h"

#include "core/documentrecord/DocumentJSONKey.h"
#include "core/documentrecord/DocumentRecordLimits.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/UTType.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TaxDetails.h"
#include "core/payments/HttpFetcher.h"
#include "core/payments/MxIBAN.h"
#include "core/pdf/PdfTextExtractor.h"
#include "core/storage/AssetContent.h"
#include "core/storage/DocumentAssetFiles.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>

namespace kelvara {

namespace {

using Key = DocumentJSONKey;

// These checks compare the stored type and convert nothing, so the number 1 or the text "true"
// does not pass as a boolean.
bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }
bool isBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }
bool isMap(const QVariant &value) { return value.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant &value) { return value.typeId() == QMetaType::QVariantList; }

// One element that is not a text makes the whole list unusable. An empty list is still a list, and
// the caller depends on that difference: an empty include list removes every key, while nullopt
// removes none.
std::optional<QStringList> textList(const QVariant &value)
{
    if (!isList(value))
        return std::nullopt;
    QStringList texts;
    for (const QVariant &each : value.toList()) {
        if (!isText(each))
            return std::nullopt;
        texts.append(each.toString());
    }
    return texts;
}

QString describe(const QVariant &value)
{
    // QVariant::toString() gives an empty text for maps and lists, so those are encoded as JSON to
    // show up in the log.
    return isMap(value) || isList(value) ? MxJSONEncoder().encodeToString(value) : value.toString();
}

// Amounts beyond this are no document's (and would be drawn over the list).
const Decimal kLargestAmount = Decimal::fromParts(false, 1, 15);

// The whole text must be one number: "0x10" or "12abc" are none, nor is a
// number too small or too large to keep ("1e-400" would become 0).
bool isWholeNumber(const QString &text)
{
    // "Whole" refers to the text, not to integers: " -12.50 ", ".5" and "1e3" pass. An empty text,
    // "1,50" and "1e1000" fail, the last because the exponent may have three digits at most.
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d{1,3})?\s*$)"));
    return number.match(text).hasMatch();
}

// A decimal of a record: nullopt for an absent value and for one that is
// refused (no number, NaN, beyond the largest amount), which is logged.
std::optional<Decimal> decimalOf(const QVariant &value)
{
    // An absent value is no mistake, so it returns without the warning that refuse() writes.
    if (!value.isValid())
        return std::nullopt;
    const bool text = value.typeId() == QMetaType::QString;
    // The pattern is applied to texts only; values of other types go straight to the conversion.
    std::optional<Decimal> number = text && !isWholeNumber(value.toString()) ? std::nullopt : mxDecimalNumberFromAny(value);
    const auto refuse = [&value]() -> std::optional<Decimal> {
        // Only the first 100 characters are logged, so a huge value in a record does not flood the
        // log.
        log.warning(QStringLiteral("Refused amount in imported record: ") + describe(value).left(100));
        return std::nullopt;
    };
    if (!number || number->isNaN())
        return refuse();
    // The magnitude is compared, so the limit holds for negative amounts too, and the limit itself
    // is already refused.
    if ((number->isNegative() ? -*number : *number) >= kLargestAmount)
        return refuse();
    // Underflow: digits other than zero that read as zero.
    static const QRegularExpression exponent(QStringLiteral("[eE]"));
    static const QRegularExpression nonZeroDigit(QStringLiteral("[1-9]"));
    // Only the part before the exponent is searched. "5e-999" that reads as zero has a 5 there and
    // is refused; "0.00e5" has none and stays a true zero, although its exponent contains a 5.
    if (text && number->isZero() && value.toString().section(exponent, 0, 0).contains(nonZeroDigit))
        return refuse();
    return number;
}

// Whether a record holds a value at all that decimalOf() refuses: such a
// value leaves the document's amount as it was.
bool isRefused(const QVariant &value) { return value.isValid() && !value.isNull() && !decimalOf(value); }

// Rounds to two places with ties going to the even digit: 2.345 becomes 2.34 and 2.355 becomes
// 2.36. Absent and refused values both give nullopt, so a caller that must tell them apart asks
// isRefused() as well.
std::optional<Decimal> rounded(const QVariant &value)
{
    const std::optional<Decimal> number = decimalOf(value);
    if (!number)
        return std::nullopt;
    return decimalNumberByRoundingToDecimalPlaces(*number, 2, Decimal::RoundingMode::Bankers);
}


// Takes a ready date-time as it is. A text is tried as a full ISO time stamp first, and only if
// that fails as an ISO day placed in the current calendar. Other types give nullopt, which callers
// treat as "leave the date alone".
std::optional<QDateTime> dateValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (!isText(value))
        return std::nullopt;
    if (std::optional<QDateTime> stamp = mxISODateFormatter().date(value.toString()))
        return stamp;
    return dateFromDayNumber(dayNumberFromISODate(value.toString()), Calendar::current());
}

// Kernel and device views are no documents: /proc/self/environ, say, holds
// this program's own environment. Both the path as written and the file a
// link there leads to are checked.
bool isSystemPath(const QString &path)
{
    const auto under = [](const QString &cleaned) {
        for (const char *root : {"/proc", "/sys", "/dev"}) {
            const QString prefix = QString::fromLatin1(root);
            // The slash after the prefix keeps a sibling such as "/devices" from matching "/dev".
            if (cleaned == prefix || cleaned.startsWith(prefix + QLatin1Char('/')))
                return true;
        }
        return false;
    };
    // Cleaning folds ".." away before the comparison, so "/home/../proc/x" is seen as "/proc/x".
    const QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The canonical path is empty when the file does not exist; the path as written then decides
    // alone.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return under(cleaned) || (!canonical.isEmpty() && under(canonical));
}

// Reads a local file whole, within the import's size limit. A record may
// name any path: only a regular file outside the system's views is read (a
// FIFO would block the import, a device such as /dev/zero never ends). A
// file taken in is named in the log, as the record came from outside.
QByteArray readLocalFile(const QString &path)
{
    // A relative path would be read against the program's working folder,
    // which is not the record's (the home folder, for a program started
    // from a launcher).
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || isSystemPath(path))
        return {};
    Result<QByteArray> bytes = readRegularFile(path, kMaximumImportFileSize, true);
    // Empty bytes stand for "nothing read" throughout the asset search, so an empty file is
    // treated like a missing one.
    if (!bytes || bytes.value().isEmpty())
        return {};
    // Logged only after a successful read, so refused paths and failed attempts leave no entry
    // here.
    log.info(QStringLiteral("Imported record took in the local file ") + QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    return std::move(bytes.value());
}

// A path relative to the records file's folder, only while it stays inside
// that folder (also after the links on its way are followed).
QByteArray readBesideRecords(const QString &path, const QUrl &baseURL)
{
    if (QDir::isAbsolutePath(path))
        return {};
    const QDir folder = QFileInfo(baseURL.toLocalFile()).dir();
    const QString root = QDir::cleanPath(folder.absolutePath());
    // Joining and cleaning resolves ".." by text alone: beside /a/records, "../x" becomes /a/x and
    // fails the first test.
    const QString joined = QDir::cleanPath(folder.absoluteFilePath(path));
    const auto inside = [](const QString &candidate, const QString &base) {
        // The base is compared with a closing slash, so /a/records2/x is not taken to be inside
        // /a/records. A base of "/" already ends with one and gets no second.
        return candidate.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
    };
    if (!inside(joined, root))
        return {};
    const QString canonicalRoot = folder.canonicalPath();
    // The second test follows links on both sides. Without it, a link inside the folder could lead
    // to a file elsewhere and still pass the comparison by text. A file that does not exist has no
    // canonical path and ends here.
    const QString canonical = QFileInfo(joined).canonicalFilePath();
    if (canonical.isEmpty() || canonicalRoot.isEmpty() || !inside(canonical, canonicalRoot))
        return {};
    // readLocalFile() adds its own checks for system paths, regular files and size.
    return readLocalFile(joined);
}

// A web address of an asset object: fetched with the import's time-outs
// and size limit; only a successful answer counts.
QByteArray fetchURL(const QUrl &url)
{
    HttpFetcher fetcher(HttpFetcher::Limits{std::chrono::seconds(30), std::chrono::seconds(60), kMaximumImportFileSize});
    Result<HttpFetcher::Response> fetched = fetcher.get(url);
    // A failed request, an answer that is not HTTP and a status outside 200 to 299 all become
    // empty bytes, which the caller takes as "this source has nothing".
    if (!fetched || !fetched.value().isHttp || fetched.value().statusCode < 200 || fetched.value().statusCode > 299)
        return {};
    return fetched.value().body;
}

// Whether bytes contradict what the asset object says of its file: its
// "size", or its "sha1" (the checksum this program writes, or a SHA-1 in
// hexadecimal). A record of an encrypted library may name the sealed
// package file; its bytes must not be stored as the document's file.
bool contradictsAsset(const QVariantMap &asset, const QByteArray &bytes)
{
    const QVariant size = documentJSONValue(asset, Key::size);
    bool isNumber = false;
    // A size given as text is not compared: isNumber stays false and the -1 is never used. The
    // same goes for a missing size, as the conversion then reports failure. A numeric size of 1200
    // against 1180 bytes is a contradiction.
    const qint64 expected = size.typeId() == QMetaType::QString ? -1 : size.toLongLong(&isNumber);
    if (isNumber && expected != bytes.size())
        return true;
    const QVariant sha1 = documentJSONValue(asset, Key::sha1);
    if (!isText(sha1) || sha1.toString().isEmpty())
        return false;
    const QString digest = sha1.toString();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{40}$"));
    // This test has to come before the Base64 one. Forty hexadecimal digits are also valid Base64
    // and decode to 30 bytes, so they would be passed over below as an unknown kind. The digest is
    // lowered because toHex() writes lower case.
    if (hex.match(digest).hasMatch())
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() != digest.toLower().toLatin1();
    const QByteArray decoded = QByteArray::fromBase64(digest.toLatin1(), QByteArray::Base64UrlEncoding);
    if (decoded.size() != 32)
        return false; // a checksum of a kind this program does not know
    return !assetChecksumMatches(bytes, digest);
}

// Replaces the document's tax lines. Two shapes are accepted: a list of objects with percent and
// value, or a list of lists with the percent first and the value second. A list mixing the two, or
// holding anything else, changes nothing.
void applyTaxDetails(DocumentSchema &document, const QVariant &details)
{
    if (!isList(details))
        return;
    const QVariantList entries = details.toList();
    // all_of() is true for an empty list, so an empty one counts as objects and goes on to clear
    // the tax values.
    const bool objects = std::all_of(entries.begin(), entries.end(), [](const QVariant &e) { return isMap(e); });
    const bool lists = !objects && std::all_of(entries.begin(), entries.end(), [](const QVariant &e) { return isList(e); });
    if (!objects && !lists)
        return;
    // Clearing waits until the shape is known to be usable; done earlier, a malformed list would
    // wipe the existing lines.
    removeAllTaxValues(document);
    for (const QVariant &entry : entries) {
        QVariant percentValue;
        QVariant amountValue;
        if (objects) {
            percentValue = documentJSONValue(entry.toMap(), Key::percent);
            amountValue = documentJSONValue(entry.toMap(), Key::value);
        } else {
            // value() gives an invalid QVariant past the end, so a list that is too short is
            // caught by the checks below.
            percentValue = entry.toList().value(0);
            amountValue = entry.toList().value(1);
        }
        const std::optional<Decimal> percent = decimalOf(percentValue);
        if (!percent) {
            log.warning(QStringLiteral("Invalid tax detail percent: ") + describe(entry));
            continue;
        }
        // The amount is rounded to two places, while the percent above keeps the precision it was
        // given.
        const std::optional<Decimal> amount = rounded(amountValue);
        if (!amount) {
            log.warning(QStringLiteral("Invalid tax detail value: ") + describe(entry));
            continue;
        }
        mxSetTaxDetailWithPercent(document, *percent, amount);
    }
    // Runs once after the loop, also when entries were skipped, so the sum is updated for the
    // lines that were kept.
    mxTaxUpdateSum(document);
}

// A category or contact: by the id of a live record of that kind, else by
// title (found or created).
template<typename Schema>
void assignRecord(DocumentSchema &document, const QVariant &value, void (DocumentSchema::*setUid)(const std::optional<QString> &),
                  void (*assignByTitle)(DocumentSchema &, const QString &))
{
    QString id;
    QString title;
    if (isMap(value)) {
        const QVariantMap object = value.toMap();
        id = isText(documentJSONValue(object, Key::id)) ? documentJSONValue(object, Key::id).toString() : QString();
        title = isText(documentJSONValue(object, Key::title)) ? documentJSONValue(object, Key::title).toString() : QString();
    } else if (isText(value)) {
        title = value.toString();
    } else {
        // An absent value arrives here too, so a record without the key leaves the document's
        // assignment as it was.
        return;
    }
    if (!id.isEmpty()) {
        // An id that finds no record is not an error: with an id and the title "Travel", the
        // lookup falls through to "Travel". An object with neither usable id nor title changes
        // nothing.
        if (Schema *record = Schema::mxGetRecord(document.managedObjectContext(), id)) {
            (document.*setUid)(record->uid());
            return;
        }
    }
    if (!title.isEmpty())
        assignByTitle(document, title);
}

} // namespace

// Calls setAsset at most once and before returning, so the callback may capture the caller's local
// variables by reference. If no source gives acceptable bytes, a warning is logged and the
// callback does not run.
void processAssetFromJSON(const QVariantMap &asset, const std::optional<QUrl> &baseURL,
                          const std::function<void(const QByteArray &data, const QString &name,
                                                   const std::optional<QString> &mimeType)> &setAsset)
{
    const QVariant nameValue = documentJSONValue(asset, Key::name);
    const QString name = isText(nameValue) ? nameValue.toString() : QStringLiteral("unnamed");
    std::optional<QString> mime;
    if (isText(documentJSONValue(asset, Key::mime))) {
        // A stated MIME type wins; the type identifier is consulted only without one, and an
        // unknown identifier leaves the type unset.
        mime = documentJSONValue(asset, Key::mime).toString();
    } else if (isText(documentJSONValue(asset, Key::uti))) {
        if (const std::optional<UTType> type = UTType::fromIdentifier(documentJSONValue(asset, Key::uti).toString()))
            mime = type->preferredMIMEType();
    }

    const QVariant data = documentJSONValue(asset, Key::data);
    const auto text = [&asset](Key key) {
        const QVariant value = documentJSONValue(asset, key);
        return isText(value) ? value.toString() : QString();
    };
    // The sources are functions so that a later one runs only after the earlier ones failed.
    // Embedded bytes thus cost no file access, and the network is reached last.
    const std::function<QByteArray()> sources[] = {
        [&] { return data.typeId() == QMetaType::QByteArray ? data.toByteArray() : QByteArray(); },
        [&] { return isText(data) ? QByteArray::fromBase64(data.toString().toLatin1()) : QByteArray(); },
        [&] {
            // A missing or non-text member gives an empty URL, which is not a local file, so this
            // source yields nothing.
            const QUrl url(text(Key::fileurl));
            return url.isLocalFile() ? readLocalFile(url.toLocalFile()) : QByteArray();
        },
        // An absolute path as given; a relative one only beside the record's
        // file, and not at all for a record without one (standard input).
        [&] {
            const QString path = text(Key::path);
            // An empty path goes this way as well: readLocalFile() returns nothing for it, and the
            // warning about relative paths is not logged for a member that is absent.
            if (path.isEmpty() || QDir::isAbsolutePath(path))
                return readLocalFile(path);
            if (baseURL && baseURL->isLocalFile())
                return readBesideRecords(path, *baseURL);
            log.warning(QStringLiteral("The relative path %1 of %2 is not read: the record comes from no file it could lie beside")
                            .arg(path, name));
            return QByteArray();
        },
        // A file or a web address (the local web server of the program
        // that wrote the record); no other scheme.
        [&] {
            const QUrl url(text(Key::url));
            const QString scheme = url.scheme().toLower();
            if (url.isLocalFile())
                return readLocalFile(url.toLocalFile());
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                return fetchURL(url);
            return QByteArray();
        },
    };
    for (const auto &source : sources) {
        const QByteArray bytes = source();
        // Bytes that contradict the stated size or checksum do not end the search; the next source
        // still gets its turn.
        if (!bytes.isEmpty() && !contradictsAsset(asset, bytes)) {
            setAsset(bytes, name, mime);
            return;
        }
    }
    log.warning(QStringLiteral("No asset data found for ") + name + QStringLiteral(" in ") + describe(asset));
}

void fromJSONObject(DocumentSchema &document, const QVariantMap &given, bool isDuplicate, const std::optional<QUrl> &baseURL)
{
    // A copy, because the duplicate rules below remove keys and the given record is const.
    QVariantMap record = given;
    if (isDuplicate) {
        // Only a boolean false counts. A missing key or a value of another type leaves the
        // behaviour switched on.
        const auto isFalse = [&record](Key key) {
            const QVariant value = documentJSONValue(record, key);
            return isBool(value) && !value.toBool();
        };
        // Checked before anything else, so a skipped duplicate is left entirely unchanged.
        const QVariant skip = documentJSONValue(record, Key::onDuplicateSkip);
        if (isBool(skip) && skip.toBool())
            return;
        if (!isFalse(Key::onDuplicateUnarchive) && document.mxIsArchived()) {
            document.setMxIsDeleted(false);
            document.setMxIsArchived(false);
            document.setStatusCode(333);
        }
        if (!isFalse(Key::onDuplicateFlag))
            document.setStatusCode(333);
        // Filtering comes after the switches above have been read. An include list of just "title"
        // would otherwise strip an onDuplicateFlag of false, and the document would be flagged
        // after all.
        if (const std::optional<QStringList> include = textList(documentJSONValue(record, Key::onDuplicateIncludeKeys))) {
            // keys() returns a separate list, so removing entries from the record does not disturb
            // the loop.
            for (const QString &key : record.keys()) {
                if (!include->contains(key))
                    record.remove(key);
            }
        }
        if (const std::optional<QStringList> exclude = textList(documentJSONValue(record, Key::onDuplicateExcludeKeys))) {
            // Names are matched exactly and at the top level only; a name the record lacks is
            // ignored.
            for (const QString &key : *exclude)
                record.remove(key);
        }
    }
    const auto value = [&record](Key key) { return documentJSONValue(record, key); };

    // The conversion is only asked for after isText() has passed, and the text is cut to its limit
    // before it reaches the document.
    const auto text = [&value](Key key, qsizetype limit) { return cutDocumentText(value(key).toString(), limit); };
    if (isText(value(Key::title)))
        document.setTitle(text(Key::title, kMaximumRecordTitleLength));
    if (isText(value(Key::via)))
        document.setVia(text(Key::via, kMaximumRecordTitleLength));
    if (isText(value(Key::notes)))
        document.setNotes(text(Key::notes, kMaximumRecordTextLength));
    if (isText(value(Key::text)))
        document.setContent(text(Key::text, kMaximumRecordTextLength));
    if (isText(value(Key::reference)))
        document.setName(text(Key::reference, kMaximumRecordTitleLength));

    if (const std::optional<QDateTime> date = dateValue(value(Key::date)))
        setDayDate(document, date);
    if (const std::optional<QDateTime> paid = dateValue(value(Key::datePayment)))
        setDayPaymentDate(document, paid);
    // A duplicate keeps the creation date it already has.
    if (!isDuplicate) {
        if (const std::optional<QDateTime> added = dateValue(value(Key::dateAdded)))
            document.setDateCreated(*added);
    }

    if (isBool(value(Key::isConfirmed)))
        document.setConfirmed(value(Key::isConfirmed).toBool());
    if (isBool(value(Key::isMarked)))
        document.setStar(value(Key::isMarked).toBool());
    if (isBool(value(Key::isCredit))) {
        document.setCredit(value(Key::isCredit).toBool());
        // Setting the credit flag clears the document type. The doctype key is handled afterwards,
        // so a record with both keeps its explicit type; the other order would lose it.
        document.setDoctype(std::nullopt);
    }
    if (isText(value(Key::doctype)))
        document.setDoctype(value(Key::doctype).toString());

    // Handled before the amounts object, because the currency set here must be in place when
    // mxIsDefaultCurrency() is asked about the document below.
    if (isMap(value(Key::amountsOriginal))) {
        const QVariantMap original = value(Key::amountsOriginal).toMap();
        if (isText(documentJSONValue(original, Key::currency)))
            document.setCurrencyCode(documentJSONValue(original, Key::currency).toString());
        // An absent gross is not a refused one, so it clears the document's gross; a value like
        // "12abc" leaves the old gross standing.
        if (!isRefused(documentJSONValue(original, Key::gross)))
            document.setGross(rounded(documentJSONValue(original, Key::gross)));
        applyTaxDetails(document, documentJSONValue(original, Key::taxDetails));
        // Set after the tax lines, so a stated total has the last word over the sum that
        // applyTaxDetails() updates. Unlike gross, an absent tax key changes nothing, which keeps
        // that sum.
        if (containsDocumentJSONKey(original, Key::tax) && !isRefused(documentJSONValue(original, Key::tax)))
            document.setTax(rounded(documentJSONValue(original, Key::tax)));
    }
    if (isMap(value(Key::amounts))) {
        const QVariantMap amounts = value(Key::amounts).toMap();
        const QVariant rate = documentJSONValue(amounts, Key::exchangeRate);
        const std::optional<Decimal> exchangeRate = decimalOf(rate);
        // There are three outcomes: a positive rate is stored, a missing or null one clears the
        // stored rate, and anything else leaves it alone. The last branch logs only zero and
        // negative rates, since decimalOf() has already logged one it could not accept.
        if (exchangeRate && !exchangeRate->isZero() && !exchangeRate->isNegative())
            document.setExchangeRate(exchangeRate);
        else if (!rate.isValid() || rate.isNull())
            document.setExchangeRate(std::nullopt);
        else if (exchangeRate)
            log.warning(QStringLiteral("Refused exchange rate in imported record: ") + describe(rate).left(100));
        // The converted gross is taken only for a document in a currency other than the default,
        // and an absent or refused one keeps the current amount.
        if (!mxIsDefaultCurrency(document)) {
            if (const std::optional<Decimal> gross = rounded(documentJSONValue(amounts, Key::gross)))
                document.setAmount(gross);
        }
    }

    if (isList(value(Key::tags))) {
        // Tags may be plain texts or objects with a title, mixed in one list; other elements are
        // dropped without a warning.
        QStringList titles;
        for (const QVariant &tag : value(Key::tags).toList()) {
            if (isText(tag))
                titles.append(tag.toString());
            else if (isMap(tag) && isText(documentJSONValue(tag.toMap(), Key::title)))
                titles.append(documentJSONValue(tag.toMap(), Key::title).toString());
        }
        // Reached for an empty list too, whereas a record without a tags list does not touch the
        // document's tags.
        mxSetTagTitles(document, titles);
    }
    assignRecord<CategorySchema>(document, value(Key::category), &DocumentSchema::setCategory, &mxAssignCategoryByTitle);
    // Presence decides, not usefulness: a contact key holding null still keeps provider from being
    // used.
    const QVariant contact = containsDocumentJSONKey(record, Key::contact) ? value(Key::contact) : value(Key::provider);
    assignRecord<ContactSchema>(document, contact, &DocumentSchema::setContact, &mxAssignContactWithTitle);
    if (isText(value(Key::iban))) {
        // A text that does not normalise to an IBAN leaves the document's present one in place.
        if (const std::optional<QString> iban = normalizedIBAN(value(Key::iban).toString()))
            document.setIban(*iban);
    }

    if (isMap(value(Key::asset))) {
        // Assets come after the record's own text has been set, because the callback looks at the
        // content to decide whether to extract text from the file.
        processAssetFromJSON(value(Key::asset).toMap(), baseURL,
                             [&document](const QByteArray &bytes, const QString &name, const std::optional<QString> &mime) {
                                 const Result<QString> stored = mxStoreAsset(document, bytes, name, mime);
                                 // If storing fails, the user is warned and no text is extracted,
                                 // so the content does not describe a file the document lacks.
                                 if (!stored) {
                                     log.userWarning(QStringLiteral("Error setting asset from JSON: ") + stored.error().message);
                                     return;
                                 }
                                 // Text from the record, or already in the document, takes
                                 // precedence over what the file contains.
                                 if (document.content().value_or(QString()).isEmpty()) {
                                     const PdfTextExtractor pdf(bytes);
                                     QStringList pages;
                                     // Bytes that do not load as a PDF skip the loop, and the
                                     // content is then set to an empty text. Otherwise the pages
                                     // are joined in order, one line break between them.
                                     for (int page = 0; pdf.isLoaded() && page < pdf.pageCount(); ++page)
                                         pages.append(pdf.text(page));
                                     document.setContent(pages.join(QLatin1Char('\n')));
                                 }
                             });
    }
    if (isMap(value(Key::assetOriginal))) {
        // The original goes through the same source search but is stored separately, and no text
        // is taken from it.
        processAssetFromJSON(value(Key::assetOriginal).toMap(), baseURL,
                             [&document](const QByteArray &bytes, const QString &name, const std::optional<QString> &mime) {
                                 const Result<QString> stored = mxStoreAssetOriginal(document, bytes, name, mime);
                                 if (!stored)
                                     log.userWarning(QStringLiteral("Error setting original asset from JSON: ")
                                               + stored.error().message);
                             });
    }
    // Cleared as the last step, after the assets were handled. A duplicate's busy state is not
    // touched, and the check avoids a write when there is nothing to clear.
    if (!isDuplicate && document.busy())
        document.setBusy(false);
}

} // namespace kelvara
