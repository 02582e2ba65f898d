/*
 * Writes values as binary property lists in the NSKeyedArchiver layout and reads such lists back.
 * An archive is a flat table of objects that refer to one another by index (UID), with the root's
 * index kept under "$top". Writer walks a QVariant tree and appends to that table, sharing equal
 * texts and class entries; Reader follows the UIDs from the root and builds the tree again. Reader
 * accepts a fixed set of classes and limits depth and the number of visited objects. Failures
 * travel up as Result errors in the archive's own domain.
 */
#include "core/model/KeyedArchive.h"

#include "core/model/TemplateText.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace kelvara {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the other platform's epoch.
constexpr double kReferenceDateOffset = 978307200.0;

// plist_free() frees a node together with everything below it. A PlistPtr may therefore own just
// the root of a tree; a second one on a child would free it twice.
struct PlistFree
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

Error archiveError(KeyedArchive::ErrorCode code, const QString &message)
{
    return Error::make(QString::fromLatin1(KeyedArchive::kErrorDomain), code, message);
}

// The library hands out an allocated copy of the text, which is converted and then released here.
QString stringValue(plist_t node)
{
    char *text = nullptr;
    plist_get_string_val(node, &text);
    const QString result = QString::fromUtf8(text);
    std::free(text);
    return result;
}

// Accepts null, so that the result of plist_dict_get_item() can be tested directly when the member
// is missing.
bool isString(plist_t node) { return node && plist_get_node_type(node) == PLIST_STRING; }

// The class chain a class name is archived with.
QStringList classChain(const QString &className)
{
    // Runs from the class itself up to the root class. MVTokenNet gives MVTokenNet, MVTokenAmount,
    // MVToken, NSObject; MVToken gives MVToken, NSObject; NSArray gives NSArray, NSObject.
    QStringList chain{className};
    if (className == u"MVTokenNet" || className == u"MVTokenTax")
        chain << QStringLiteral("MVTokenAmount");
    if (className.startsWith(u"MVToken") && className != u"MVToken")
        chain << QStringLiteral("MVToken");
    chain << QStringLiteral("NSObject");
    return chain;
}

// Writer and Reader both ask this one table, so a token class that can be written can also be
// read. A new token class has to be added there for both directions.
bool isTokenClass(const QString &name)
{
    for (const char *known : kTemplateTokenClasses) {
        if (name == QLatin1String(known))
            return true;
    }
    return false;
}

// Builds the object table of one archive. The list ("a", "a") gives four entries: 0 is "$null", 1
// the list, 2 the text "a", to which both members point, and 3 the class entry NSArray. An index
// stays valid once given out, because entries are appended or replaced in place but not removed.
class Writer
{
public:
    // Index 0 has to be "$null" before anything else is added, since encode() returns 0 for null
    // and Reader takes a text at index 0 as null.
    Writer() : m_objects(plist_new_array()) { plist_array_append_item(m_objects.get(), plist_new_string("$null")); }

    // Adds the value with what it contains to the table and returns its index. The root has depth
    // 0 and members of a container are one deeper. After an error the table may hold unfinished
    // entries, so the writer must then be dropped, as archive() does.
    Result<uint64_t> encode(const QVariant &value, int depth)
    {
        if (depth > KeyedArchive::kMaxDepth)
            return archiveError(KeyedArchive::ErrorCode::tooLarge, QStringLiteral("nested too deeply"));
        // An invalid value and a nullptr share entry 0, so both come back as an invalid QVariant.
        if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
            return uint64_t(0);
        // The id of a registered type is known at run time only and cannot be a case label, hence
        // the test ahead of the switch.
        if (value.typeId() == qMetaTypeId<MVToken>())
            return encodeToken(value.value<MVToken>());
        switch (value.typeId()) {
        case QMetaType::QString: {
            const QString text = value.toString();
            // Equal texts, dictionary keys included, share one entry. Numbers, flags and data get
            // a new entry each time.
            if (const auto known = m_strings.constFind(text); known != m_strings.cend())
                return *known;
            const uint64_t uid = append(plist_new_string(text.toUtf8().constData()));
            m_strings.insert(text, uid);
            return uid;
        }
        case QMetaType::Bool:
            return append(plist_new_bool(value.toBool()));
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
            // A negative number passes through as its bit pattern: -1 becomes
            // 18446744073709551615, and the cast to qint64 in Reader makes it -1 again.
            return append(plist_new_uint(uint64_t(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
        case QMetaType::UShort:
            return append(plist_new_uint(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return append(plist_new_real(value.toDouble()));
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            return append(plist_new_data(data.constData(), uint64_t(data.size())));
        }
        case QMetaType::QDateTime: {
            const QDateTime time = value.toDateTime();
            // An invalid time has no number of seconds and leaves the switch for the
            // unsupportedValue error.
            if (!time.isValid())
                break;
            const uint64_t uid = reserve();
            plist_t dict = plist_new_dict();
            // Counts seconds from 2001 with the milliseconds as fraction: 2001-01-01 00:00:10 UTC
            // is 978307210 s after 1970 and is stored as 10.0.
            plist_dict_set_item(dict, "NS.time",
                                plist_new_real(double(time.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset));
            return finish(uid, dict, QStringLiteral("NSDate"));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // The list takes its index before its members are encoded, so the container stands
            // ahead of its contents in the table.
            const uint64_t uid = reserve();
            plist_t items = plist_new_array();
            plist_t dict = plist_new_dict();
            // From here the dictionary owns the array, so freeing the dictionary in the error
            // branch frees both.
            plist_dict_set_item(dict, "NS.objects", items);
            // toList() also converts a QStringList, which therefore comes back from an archive as
            // a QVariantList of texts.
            for (const QVariant &element : value.toList()) {
                const Result<uint64_t> child = encode(element, depth + 1);
                if (!child) {
                    plist_free(dict);
                    return child.error();
                }
                plist_array_append_item(items, plist_new_uid(child.value()));
            }
            return finish(uid, dict, QStringLiteral("NSArray"));
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            const uint64_t uid = reserve();
            plist_t keys = plist_new_array();
            plist_t objects = plist_new_array();
            plist_t dict = plist_new_dict();
            plist_dict_set_item(dict, "NS.keys", keys);
            plist_dict_set_item(dict, "NS.objects", objects);
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const Result<uint64_t> key = encode(it.key(), depth + 1);
                // A failed key is passed on as the child's result, so one test covers both errors.
                // The two arrays grow together below, which keeps key i paired with value i.
                const Result<uint64_t> child = key ? encode(it.value(), depth + 1) : key;
                if (!child) {
                    plist_free(dict);
                    return child.error();
                }
                plist_array_append_item(keys, plist_new_uid(key.value()));
                plist_array_append_item(objects, plist_new_uid(child.value()));
            }
            return finish(uid, dict, QStringLiteral("NSDictionary"));
        }
        default:
            break;
        }
        return archiveError(KeyedArchive::ErrorCode::unsupportedValue,
                            QStringLiteral("a value of type %1 cannot be archived")
                                .arg(QString::fromLatin1(value.metaType().name())));
    }

    // Wraps the table in the outer dictionary and serializes it. This can be done once per writer,
    // because the table is handed over and the writer has none afterwards.
    Result<QByteArray> bytes(uint64_t root)
    {
        PlistPtr top(plist_new_dict());
        plist_dict_set_item(top.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
        // The outer dictionary takes ownership of the array, hence release() and not get();
        // otherwise the array would be freed twice.
        plist_dict_set_item(top.get(), "$objects", m_objects.release());
        plist_t topRoot = plist_new_dict();
        plist_dict_set_item(topRoot, "root", plist_new_uid(root));
        plist_dict_set_item(top.get(), "$top", topRoot);
        plist_dict_set_item(top.get(), "$version", plist_new_uint(100000));
        char *data = nullptr;
        uint32_t length = 0;
        plist_to_bin(top.get(), &data, &length);
        if (!data)
            return archiveError(KeyedArchive::ErrorCode::unsupportedValue, QStringLiteral("not written"));
        QByteArray result(data, qsizetype(length));
        plist_to_bin_free(data);
        return result;
    }

private:
    Result<uint64_t> encodeToken(const MVToken &token)
    {
        // Checked before an index is reserved, so an unknown class adds nothing to the table.
        if (!isTokenClass(token.className))
            return archiveError(KeyedArchive::ErrorCode::unsupportedValue,
                                QStringLiteral("unknown token class ") + token.className);
        const uint64_t uid = reserve();
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "title", plist_new_uid(encode(token.title, 1).value()));
        plist_dict_set_item(dict, "key", plist_new_uid(encode(token.key, 1).value()));
        // A missing option is left out altogether, while an empty one is written as an empty text,
        // so the two stay apart when read back.
        if (token.option)
            plist_dict_set_item(dict, "option", plist_new_uid(encode(*token.option, 1).value()));
        return finish(uid, dict, token.className);
    }

    // Hands the node over to the table and returns its index, which is the new size less one.
    uint64_t append(plist_t node)
    {
        plist_array_append_item(m_objects.get(), node);
        return plist_array_get_size(m_objects.get()) - 1;
    }
    // Puts in a placeholder flag that holds the index until finish() replaces it with the real
    // object.
    uint64_t reserve() { return append(plist_new_bool(0)); }
    // Adds the class reference and puts the object in its reserved place, which frees the
    // placeholder. The class entry may be appended at this moment; that does not move the reserved
    // index.
    uint64_t finish(uint64_t uid, plist_t dict, const QString &className)
    {
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid(className)));
        plist_array_set_item(m_objects.get(), dict, uint32_t(uid));
        return uid;
    }
    // Each class is described once per archive, and later objects of the same class refer to that
    // entry.
    uint64_t classUid(const QString &className)
    {
        if (const auto known = m_classes.constFind(className); known != m_classes.cend())
            return *known;
        plist_t dict = plist_new_dict();
        plist_t chain = plist_new_array();
        for (const QString &name : classChain(className))
            plist_array_append_item(chain, plist_new_string(name.toUtf8().constData()));
        plist_dict_set_item(dict, "$classes", chain);
        plist_dict_set_item(dict, "$classname", plist_new_string(className.toUtf8().constData()));
        const uint64_t uid = append(dict);
        m_classes.insert(className, uid);
        return uid;
    }

    // Owns the table until bytes() passes it on.
    PlistPtr m_objects;
    // Index of each text already in the table.
    QHash<QString, uint64_t> m_strings;
    QHash<QString, uint64_t> m_classes;
};

// Decodes objects from a table it does not own; the parsed tree has to outlive the reader. The
// decoded values are copies and do not depend on the tree.
class Reader
{
public:
    explicit Reader(plist_t objects) : m_objects(objects), m_count(plist_array_get_size(objects)) {}

    // Accepts a UID node and nothing else. A null reference, which stands for a missing member,
    // gives the same error as a node of another type.
    Result<QVariant> decodeReference(plist_t reference, int depth)
    {
        if (!reference || plist_get_node_type(reference) != PLIST_UID)
            return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("a reference is no UID"));
        uint64_t uid = 0;
        plist_get_uid_val(reference, &uid);
        return decode(uid, depth);
    }

    Result<QVariant> decode(uint64_t uid, int depth)
    {
        // With five objects, the indices 0 to 4 pass. As the count comes from a 32-bit array size,
        // the narrowing cast below loses nothing for an index that passes.
        if (uid >= m_count)
            return archiveError(KeyedArchive::ErrorCode::badReference,
                                QStringLiteral("UID %1 outside %2 objects").arg(uid).arg(m_count));
        // Objects are counted per visit, not per entry: a list that refers three times to one list
        // of 100 numbers costs 1 + 3 * 101 = 304 visits. That bounds the work for heavily shared
        // objects, and the depth limit ends a chain of references that leads back to itself.
        if (depth > KeyedArchive::kMaxDepth || ++m_nodes > KeyedArchive::kMaxNodes)
            return archiveError(KeyedArchive::ErrorCode::tooLarge, QStringLiteral("too many or too deep objects"));
        plist_t node = plist_array_get_item(m_objects, uint32_t(uid));
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            // The index alone decides: the text "$null" at another index is returned as ordinary
            // text.
            if (uid == 0)
                return QVariant(); // "$null"
            return QVariant(stringValue(node));
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return QVariant(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            // Numbers come back as qint64 whatever integer type they were written from.
            return QVariant(qint64(number));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return QVariant(number);
        }
        case PLIST_DATA:
            return QVariant(dataValue(node));
        case PLIST_DATE: {
            int32_t seconds = 0;
            int32_t micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            // Property list dates already count from 2001, so they take the same path as NSDate
            // objects.
            return dateFromReference(double(seconds) + double(micros) / 1e6);
        }
        case PLIST_DICT:
            return decodeObject(node, depth);
        default:
            break;
        }
        return archiveError(KeyedArchive::ErrorCode::badReference,
                            QStringLiteral("object %1 is of a kind no archive holds").arg(uid));
    }

private:
    static QByteArray dataValue(plist_t node)
    {
        char *data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        // Copies the bytes, so the library's buffer can be released right after.
        const QByteArray result(data, qsizetype(length));
        std::free(data);
        return result;
    }

    static QVariant dateFromReference(double seconds)
    {
        // Moves from the 2001 epoch to 1970 and to milliseconds: 0.5 becomes 978307200500.
        const double msecs = (seconds + kReferenceDateOffset) * 1000.0;
        // Written as a negated range test so that NaN, for which both comparisons are false, also
        // ends in the invalid time. It also keeps values beyond the qint64 range away from the
        // cast.
        if (!(msecs > -8.64e15 && msecs < 8.64e15))
            return QVariant(QDateTime());
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(msecs), QTimeZone::utc()));
    }

    // Reads the class entry straight from the table and not through decode(), so it neither counts
    // as a visit nor adds depth. Just "$classname" is used; the chain in "$classes" is not looked
    // at.
    Result<QString> className(plist_t object)
    {
        plist_t classRef = plist_dict_get_item(object, "$class");
        if (!classRef || plist_get_node_type(classRef) != PLIST_UID)
            return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("an object without class"));
        uint64_t uid = 0;
        plist_get_uid_val(classRef, &uid);
        if (uid >= m_count)
            return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("class UID outside objects"));
        plist_t classObject = plist_array_get_item(m_objects, uint32_t(uid));
        plist_t name = plist_get_node_type(classObject) == PLIST_DICT ? plist_dict_get_item(classObject, "$classname")
                                                                      : nullptr;
        if (!isString(name))
            return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("a class without name"));
        return stringValue(name);
    }

    Result<QVariantList> decodeArray(plist_t items, int depth)
    {
        if (!items || plist_get_node_type(items) != PLIST_ARRAY)
            return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("a list without members"));
        QVariantList list;
        const uint32_t size = plist_array_get_size(items);
        for (uint32_t i = 0; i < size; ++i) {
            // Members are one level deeper than their container, as in Writer. The first member
            // that fails ends the whole list.
            Result<QVariant> element = decodeReference(plist_array_get_item(items, i), depth + 1);
            if (!element)
                return element.error();
            list.append(std::move(element).value());
        }
        return list;
    }

    // Gives no text both for a missing member and for a reference to "$null". A member of another
    // type is an error.
    Result<std::optional<QString>> optionalText(plist_t object, const char *key, int depth)
    {
        plist_t reference = plist_dict_get_item(object, key);
        if (!reference)
            return std::optional<QString>();
        Result<QVariant> value = decodeReference(reference, depth + 1);
        if (!value)
            return value.error();
        if (!value.value().isValid())
            return std::optional<QString>();
        if (value.value().typeId() != QMetaType::QString)
            return archiveError(KeyedArchive::ErrorCode::badReference,
                                QStringLiteral("token member %1 is no text").arg(QLatin1String(key)));
        return std::optional<QString>(value.value().toString());
    }

    Result<QVariant> decodeObject(plist_t object, int depth)
    {
        const Result<QString> name = className(object);
        if (!name)
            return name.error();
        const QString &kind = name.value();
        // The mutable variants are accepted as well, although Writer uses the immutable names.
        if (kind == u"NSArray" || kind == u"NSMutableArray") {
            Result<QVariantList> list = decodeArray(plist_dict_get_item(object, "NS.objects"), depth);
            if (!list)
                return list.error();
            return QVariant(std::move(list).value());
        }
        if (kind == u"NSDictionary" || kind == u"NSMutableDictionary") {
            Result<QVariantList> keys = decodeArray(plist_dict_get_item(object, "NS.keys"), depth);
            if (!keys)
                return keys.error();
            Result<QVariantList> values = decodeArray(plist_dict_get_item(object, "NS.objects"), depth);
            if (!values)
                return values.error();
            // Keys and values are paired by position, so lists of different length cannot be
            // matched up.
            if (keys.value().size() != values.value().size())
                return archiveError(KeyedArchive::ErrorCode::badReference,
                                    QStringLiteral("a dictionary with more keys than values or fewer"));
            QVariantMap map;
            for (qsizetype i = 0; i < keys.value().size(); ++i) {
                if (keys.value()[i].typeId() != QMetaType::QString)
                    return archiveError(KeyedArchive::ErrorCode::badReference,
                                        QStringLiteral("a dictionary key is no text"));
                // When a key occurs twice, the later value replaces the earlier one.
                map.insert(keys.value()[i].toString(), values.value()[i]);
            }
            return QVariant(map);
        }
        // Writer stores texts and data as plain nodes; this branch and the next one take the form
        // in which they are wrapped in an object.
        if (kind == u"NSString" || kind == u"NSMutableString") {
            plist_t text = plist_dict_get_item(object, "NS.string");
            if (!isString(text))
                return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("a text without text"));
            return QVariant(stringValue(text));
        }
        if (kind == u"NSData" || kind == u"NSMutableData") {
            plist_t data = plist_dict_get_item(object, "NS.data");
            if (!data || plist_get_node_type(data) != PLIST_DATA)
                return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("data without bytes"));
            return QVariant(dataValue(data));
        }
        if (kind == u"NSDate") {
            plist_t time = plist_dict_get_item(object, "NS.time");
            if (!time || plist_get_node_type(time) != PLIST_REAL)
                return archiveError(KeyedArchive::ErrorCode::badReference, QStringLiteral("a date without time"));
            double seconds = 0;
            plist_get_real_val(time, &seconds);
            return dateFromReference(seconds);
        }
        if (isTokenClass(kind)) {
            MVToken token;
            token.className = kind;
            const Result<std::optional<QString>> title = optionalText(object, "title", depth);
            if (!title)
                return title.error();
            const Result<std::optional<QString>> key = optionalText(object, "key", depth);
            if (!key)
                return key.error();
            const Result<std::optional<QString>> option = optionalText(object, "option", depth);
            if (!option)
                return option.error();
            // Title and key fall back to an empty text when absent, while the option keeps the
            // difference between absent and empty.
            token.title = title.value().value_or(QString());
            token.key = key.value().value_or(QString());
            token.option = option.value();
            return QVariant::fromValue(token);
        }
        // The classes tested above form a closed list. Another class name ends the reading with an
        // error and is not skipped or guessed at.
        return archiveError(KeyedArchive::ErrorCode::forbiddenClass,
                            QStringLiteral("the class %1 may not be read").arg(kind));
    }

    plist_t m_objects;
    uint64_t m_count;
    // Visits so far, counted over the whole life of the reader, so one reader serves one archive.
    int m_nodes = 0;
};

} // namespace

// Encoding fills the table completely before bytes() writes it, so a value that cannot be archived
// gives an error and no partial output.
Result<QByteArray> KeyedArchive::archive(const QVariant &root)
{
    Writer writer;
    const Result<uint64_t> rootUid = writer.encode(root, 0);
    if (!rootUid)
        return rootUid.error();
    return writer.bytes(rootUid.value());
}

Result<QVariant> KeyedArchive::unarchive(const QByteArray &bytes)
{
    // The size is tested before the parser sees the data, and ahead of the casts to 32 bits below.
    if (bytes.size() > kMaxBytes)
        return archiveError(ErrorCode::tooLarge, QStringLiteral("%1 bytes").arg(bytes.size()));
    if (bytes.size() < 8 || !plist_is_binary(bytes.constData(), uint32_t(bytes.size())))
        return archiveError(ErrorCode::notAnArchive, QStringLiteral("no binary property list"));
    plist_t parsed = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &parsed);
    // Owns the parsed tree until the function returns, on the error paths too. The nodes fetched
    // below are borrowed from it and must not be freed.
    const PlistPtr top(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return archiveError(ErrorCode::notAnArchive, QStringLiteral("no property list dictionary"));
    plist_t archiver = plist_dict_get_item(parsed, "$archiver");
    plist_t objects = plist_dict_get_item(parsed, "$objects");
    plist_t topDict = plist_dict_get_item(parsed, "$top");
    if (!isString(archiver) || stringValue(archiver) != u"NSKeyedArchiver" || !objects
        || plist_get_node_type(objects) != PLIST_ARRAY || !topDict || plist_get_node_type(topDict) != PLIST_DICT)
        return archiveError(ErrorCode::notAnArchive, QStringLiteral("no keyed archive"));
    // A missing root is not tested here; decodeReference() answers it with badReference.
    plist_t root = plist_dict_get_item(topDict, "root");
    Reader reader(objects);
    return reader.decodeReference(root, 0);
}

} // namespace kelvara
