/*
 * Turns a SyncStatus into pretty-printed JSON and back. For writing, toJsonObject() builds a map
 * of plain values and writePretty() lays it out, while encoded() keeps the transaction history off
 * that path and lets it write its own text at its sorted place. Reading first tries
 * decodeKeepingHistoryText(), which cuts the history's text out of the bytes and gives the rest to
 * the general reader; if the text does not fit, decode() reads it whole. Both ways go through
 * fromJsonObject(), whose helpers stop at the first error and pass it up as a Result.
 */
#include "core/sync/SyncStatus.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxAnyCodable.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <limits>

namespace kelvara {

namespace {

// --- Writing -------------------------------------------------------------------------

// The layout of the platform's pretty printer: two blanks per level,
// `"key" : value`, one member or element per line. Scalars (and member names)
// are written by MxJSONEncoder, which keeps every JSON type as it is: the
// foundation's general pretty writer turns truth values and integers into
// doubles, which would change the parked change objects.
void writePretty(QByteArray &out, const QVariant &value, int depth)
{
    // The caller has already placed the value itself, after a name or an indent, so only what
    // follows a line break is indented here. With depth 1, as encoded() calls it, members get four
    // blanks and the closing bracket two, in line with the member's name.
    const QByteArray indent(2 * (depth + 1), ' ');
    const QByteArray closingIndent(2 * depth, ' ');
    switch (variantKind(value)) {
    case VariantKind::Map: {
        const QVariantMap map = value.toMap(); // sorted by key
        if (map.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += indent;
            out += MxJSONEncoder{}.encodeToData(it.key());
            out += " : ";
            writePretty(out, it.value(), depth + 1);
            // Looking one step ahead leaves the comma off the last member, since strict JSON
            // refuses a trailing one.
            out += std::next(it) == map.cend() ? "\n" : ",\n";
        }
        out += closingIndent;
        out += '}';
        return;
    }
    case VariantKind::List: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < list.size(); ++i) {
            out += indent;
            writePretty(out, list.at(i), depth + 1);
            out += i + 1 == list.size() ? "\n" : ",\n";
        }
        out += closingIndent;
        out += ']';
        return;
    }
    // There is no default label, so a compiler that warns about switches can point out a kind
    // added later. Without a case here such a value would write nothing and leave its name without
    // a value, which is not JSON.
    case VariantKind::Absent:
    case VariantKind::Null:
    case VariantKind::Bool:
    case VariantKind::Integer:
    case VariantKind::Unsigned:
    case VariantKind::Double:
    case VariantKind::Decimal:
    case VariantKind::Text:
    case VariantKind::Data:
    case VariantKind::Date:
    case VariantKind::Url:
    case VariantKind::Encodable:
    case VariantKind::Other:
        out += MxJSONEncoder{}.encodeToData(value);
        return;
    }
}

// Wraps the values with their own type, so an index stays an integer and a text stays a text when
// the writer asks for the kind; integerValue() and textValue() would refuse them otherwise on
// reading.
template<typename Value>
QVariantMap variantMap(const QMap<QString, Value> &map)
{
    QVariantMap converted;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        converted.insert(it.key(), QVariant::fromValue(it.value()));
    return converted;
}

QVariantList variantList(const QList<qint64> &list)
{
    QVariantList converted;
    for (const qint64 value : list)
        converted.append(value);
    return converted;
}

// The inverse of pendingChange(). The change goes through MxAnyCodable because its values are of
// free type; when that encoding fails the error is passed on, and toJsonObject() then fails as a
// whole instead of writing a status that lacks a parked change.
Result<QVariantMap> pendingChangeObject(const PendingChangeData &pending)
{
    const Result<QVariant> change = MxAnyCodable{pending.change}.encode();
    if (!change)
        return change.error();
    QVariantMap object{
        {QStringLiteral("uid"), pending.uid},
        {QStringLiteral("change"), change.value()},
        {QStringLiteral("vtRemote"), pending.vtRemote},
        {QStringLiteral("transactionTimestamp"), pending.transactionTimestamp},
        {QStringLiteral("remoteClientId"), pending.remoteClientId},
    };
    // An unset index is left out, not written as 0, so that reading can tell "no index" from the
    // index 0.
    if (pending.transactionIndex)
        object.insert(QStringLiteral("transactionIndex"), *pending.transactionIndex);
    return object;
}

// --- Reading -------------------------------------------------------------------------

Error typeMismatch(const QString &key, const char *expected)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::typeMismatch,
                       QStringLiteral("Expected %1 for key \"%2\"").arg(QLatin1String(expected), key));
}

Error keyNotFound(const QString &key)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), JsonError::keyNotFound,
                       QStringLiteral("No value associated with key \"%1\"").arg(key));
}

// QVariantMap::value() gives an invalid QVariant for a name that is not in the map, so this one
// test covers a missing member as well as an explicit null. Optional members rely on the two being
// treated alike.
bool isNull(const QVariant &value)
{
    const VariantKind kind = variantKind(value);
    return kind == VariantKind::Absent || kind == VariantKind::Null;
}

// Decoding reads members of one object; `key` names the value in errors.
Result<qint64> integerValue(const QVariant &value, const QString &key)
{
    // Accepts integer kinds only and converts nothing else: a fraction or a text such as "3" is a
    // type mismatch, where QVariant::toLongLong() alone would round or parse it.
    switch (variantKind(value)) {
    case VariantKind::Integer:
        return value.toLongLong();
    case VariantKind::Unsigned:
        // The cast would turn a larger number negative. 9223372036854775807 still passes;
        // 9223372036854775808 leaves the switch and ends as a type mismatch.
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(value.toULongLong());
        break;
    default:
        break;
    }
    return typeMismatch(key, "an integer");
}

// The kind is checked first because QVariant::toString() would also turn the number 5 into "5" and
// hide a wrong type. The truth value reader below does the same for toBool().
Result<QString> textValue(const QVariant &value, const QString &key)
{
    if (variantKind(value) == VariantKind::Text)
        return value.toString();
    return typeMismatch(key, "a text");
}

Result<bool> boolValue(const QVariant &value, const QString &key)
{
    if (variantKind(value) == VariantKind::Bool)
        return value.toBool();
    return typeMismatch(key, "a truth value");
}

// Without the check, toMap() would give an empty map for a number or a text, and the caller would
// report missing members or accept an empty object instead of the wrong type. listValue() guards
// toList() in the same way.
Result<QVariantMap> objectValue(const QVariant &value, const QString &key)
{
    if (variantKind(value) == VariantKind::Map)
        return value.toMap();
    return typeMismatch(key, "an object");
}

Result<QVariantList> listValue(const QVariant &value, const QString &key)
{
    if (variantKind(value) == VariantKind::List)
        return value.toList();
    return typeMismatch(key, "an array");
}

// A required member; a null one counts as missing.
Result<QVariant> required(const QVariantMap &object, const QString &key)
{
    const QVariant value = object.value(key);
    if (isNull(value))
        return keyNotFound(key);
    return value;
}

// A map of values read by `read` (member names are kept as they are).
template<typename Value, typename Read>
Result<QMap<QString, Value>> mapOf(const QVariant &value, const QString &key, Read read)
{
    const Result<QVariantMap> object = objectValue(value, key);
    if (!object)
        return object.error();
    QMap<QString, Value> converted;
    for (auto it = object.value().cbegin(); it != object.value().cend(); ++it) {
        // The path grows with each level, so an error deep in the status names its place: a wrong
        // value for the client "c1" in remoteClientIndex is reported for "remoteClientIndex.c1".
        Result<Value> member = read(it.value(), key + u'.' + it.key());
        // One bad member fails the whole map, so a caller never gets a partly filled one. Members
        // are visited in sorted order, which decides the error reported when several are bad.
        if (!member)
            return member.error();
        converted.insert(it.key(), std::move(member).value());
    }
    return converted;
}

// The list counterpart of mapOf(): the order of the elements is kept, the first bad one ends the
// reading, and its position goes into the path, as in "pendingChanges.r1[0]" for the first change
// parked under "r1".
template<typename Value, typename Read>
Result<QList<Value>> listOf(const QVariant &value, const QString &key, Read read)
{
    const Result<QVariantList> list = listValue(value, key);
    if (!list)
        return list.error();
    QList<Value> converted;
    for (qsizetype i = 0; i < list.value().size(); ++i) {
        Result<Value> element = read(list.value().at(i), key + u'[' + QString::number(i) + u']');
        if (!element)
            return element.error();
        converted.append(std::move(element).value());
    }
    return converted;
}

// Reads one parked change as pendingChangeObject() wrote it. All members but transactionIndex must
// be present and not null; names it does not know are ignored.
Result<PendingChangeData> pendingChange(const QVariant &value, const QString &key)
{
    const Result<QVariantMap> object = objectValue(value, key);
    if (!object)
        return object.error();
    const QVariantMap &members = object.value();
    PendingChangeData pending;

// The field's name is also the member's name in the file, so renaming a field of PendingChangeData
// changes the file format. It is a macro because it has to return from the enclosing function on
// an error. `reader` is any function that takes a value and its path and gives a Result.
#define KELVARA_READ(field, reader)                                                                          \
    {                                                                                                        \
        const QString name = QStringLiteral(#field);                                                         \
        Result<QVariant> raw = required(members, name);                                                      \
        if (!raw)                                                                                            \
            return raw.error();                                                                              \
        auto read = reader(raw.value(), key + u'.' + name);                                                  \
        if (!read)                                                                                           \
            return read.error();                                                                             \
        pending.field = std::move(read).value();                                                             \
    }
    KELVARA_READ(uid, textValue)
    KELVARA_READ(vtRemote, integerValue)
    KELVARA_READ(transactionTimestamp, integerValue)
    KELVARA_READ(remoteClientId, textValue)
#undef KELVARA_READ

    Result<QVariant> change = required(members, QStringLiteral("change"));
    if (!change)
        return change.error();
    // Checked before decoding, because the toMap() below would turn a change of another kind into
    // an empty one without an error.
    Result<QVariantMap> changeObject = objectValue(change.value(), key + QStringLiteral(".change"));
    if (!changeObject)
        return changeObject.error();
    Result<MxAnyCodable> decoded = MxAnyCodable::decode(changeObject.value());
    if (!decoded)
        return decoded.error();
    pending.change = decoded.value().value.toMap();

    // Read without required(), since a missing index is valid and leaves the field unset. An index
    // that is there but is not an integer still fails the change.
    const QVariant index = members.value(QStringLiteral("transactionIndex"));
    if (!isNull(index)) {
        Result<qint64> read = integerValue(index, key + QStringLiteral(".transactionIndex"));
        if (!read)
            return read.error();
        pending.transactionIndex = read.value();
    }
    return pending;
}

// An unwritten transaction: {"changes": [compact JSON line, ...], "timestamp": n}.
// The lines are read back with fractions as decimals, so writing them again
// gives the bytes the first writing would have given.
QVariantMap unwrittenObject(const MxUnwrittenTransaction &transaction)
{
    // Each change is stored as a text that holds JSON, not as a nested object, so in the status
    // file its quotes appear escaped. The pretty printer therefore cannot change the line's
    // layout.
    QVariantList lines;
    for (const QVariantMap &change : transaction.changes)
        lines.append(MxJSONEncoder{}.encodeToString(change));
    return QVariantMap{{QStringLiteral("changes"), lines}, {QStringLiteral("timestamp"), transaction.timestamp}};
}

// Reads one line that unwrittenObject() wrote. It needs a parser of its own because the status
// reader sees the line only as a text.
Result<QVariantMap> changeLine(const QVariant &value, const QString &key)
{
    // Decimals are on here and off in decodeWhole(): a fraction read as a double could be written
    // back with other digits. Being static, the reader is set up once, on the first call.
    static const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = true});
    const Result<QString> text = textValue(value, key);
    if (!text)
        return text.error();
    const Result<QVariant> parsed = reader.read(text.value().toUtf8());
    if (!parsed)
        return parsed.error();
    // A line can be valid JSON and still not be a change; an array, for instance, ends here as a
    // type mismatch.
    return objectValue(parsed.value(), key);
}

// Needs both members. An empty list of changes is accepted, but a missing or null one is an error,
// and one bad line fails the whole transaction.
Result<MxUnwrittenTransaction> unwrittenTransaction(const QVariant &value, const QString &key)
{
    const Result<QVariantMap> object = objectValue(value, key);
    if (!object)
        return object.error();
    MxUnwrittenTransaction transaction;
    const QString timestampKey = key + QStringLiteral(".timestamp");
    Result<QVariant> timestamp = required(object.value(), QStringLiteral("timestamp"));
    if (!timestamp)
        return timestamp.error();
    const Result<qint64> seconds = integerValue(timestamp.value(), timestampKey);
    if (!seconds)
        return seconds.error();
    transaction.timestamp = seconds.value();
    Result<QVariant> changes = required(object.value(), QStringLiteral("changes"));
    if (!changes)
        return changes.error();
    Result<QList<QVariantMap>> lines = listOf<QVariantMap>(changes.value(), key + QStringLiteral(".changes"), changeLine);
    if (!lines)
        return lines.error();
    transaction.changes = std::move(lines).value();
    return transaction;
}

} // namespace

// The history is made on the first addition, so a status that never recorded a transaction keeps
// it unset and writes no member for it.
void SyncStatus::addHistoryTransaction(const QString &uid, const QString &clientId, qint64 index)
{
    if (!entryTransactionHistory)
        entryTransactionHistory.emplace();
    entryTransactionHistory->add(uid, clientId, index);
}

// Optional fields that are unset are left out, which fromJsonObject() reads back as unset. The
// order of the inserts does not matter, as QVariantMap sorts by name. Fails only when a parked
// change cannot be encoded.
Result<QVariantMap> SyncStatus::toJsonObject() const
{
    QVariantMap object{
        {QStringLiteral("apiVersion"), apiVersion},
        {QStringLiteral("databaseVersion"), databaseVersion},
        {QStringLiteral("lastSync"), lastSync},
        {QStringLiteral("libraryUrl"), libraryUrl},
        {QStringLiteral("localAssetIndex"), localAssetIndex},
        {QStringLiteral("localClientId"), localClientId},
        {QStringLiteral("localIndex"), localIndex},
        {QStringLiteral("remoteClientIndex"), variantMap(remoteClientIndex)},
    };
    if (clientToDeviceId)
        object.insert(QStringLiteral("clientToDeviceId"), variantMap(*clientToDeviceId));
    // Unfolds the whole history into nested maps: record, then client, then list of indexes. With
    // an entry per record this is costly, which is why encoded() calls this method on a copy
    // without the history.
    if (entryTransactionHistory) {
        QVariantMap history;
        const QMap<QString, EntryTransactionHistory::ByClient> records = entryTransactionHistory->toMap();
        for (auto record = records.cbegin(); record != records.cend(); ++record) {
            QVariantMap byClient;
            for (auto client = record.value().cbegin(); client != record.value().cend(); ++client)
                byClient.insert(client.key(), variantList(client.value()));
            history.insert(record.key(), byClient);
        }
        object.insert(QStringLiteral("entryTransactionHistory"), history);
    }
    if (initialSyncComplete)
        object.insert(QStringLiteral("initialSyncComplete"), *initialSyncComplete);
    if (localPreviousHash)
        object.insert(QStringLiteral("localPreviousHash"), *localPreviousHash);
    QVariantMap pending;
    for (auto record = pendingChanges.cbegin(); record != pendingChanges.cend(); ++record) {
        QVariantList changes;
        for (const PendingChangeData &change : record.value()) {
            Result<QVariantMap> changeObject = pendingChangeObject(change);
            if (!changeObject)
                return changeObject.error();
            changes.append(changeObject.value());
        }
        pending.insert(record.key(), changes);
    }
    // Written even when empty, as {}, because fromJsonObject() requires the member; leaving it out
    // would make the status unreadable.
    object.insert(QStringLiteral("pendingChanges"), pending);
    if (remoteClientHash)
        object.insert(QStringLiteral("remoteClientHash"), variantMap(*remoteClientHash));
    if (skippedTransactions) {
        QVariantMap skipped;
        for (auto client = skippedTransactions->cbegin(); client != skippedTransactions->cend(); ++client)
            skipped.insert(client.key(), variantList(client.value()));
        object.insert(QStringLiteral("skippedTransactions"), skipped);
    }
    // A list that is set but empty is written as [] and comes back as set, so it stays distinct
    // from one that was never set.
    if (unwrittenTransactions) {
        QVariantList unwritten;
        for (const MxUnwrittenTransaction &transaction : *unwrittenTransactions)
            unwritten.append(unwrittenObject(transaction));
        object.insert(QStringLiteral("unwrittenTransactions"), unwritten);
    }
    return object;
}

// Builds the status from an already parsed object. Members are looked up by name, so unknown ones
// are ignored, and they are not carried over when the status is written again. On any error no
// status is returned, not even a partial one.
Result<SyncStatus> SyncStatus::fromJsonObject(const QVariant &value)
{
    const Result<QVariantMap> object = objectValue(value, QStringLiteral("(status)"));
    if (!object)
        return object.error();
    const QVariantMap &members = object.value();
    SyncStatus status;

// As with KELVARA_READ, the field's name is the member's name in the file, so the two must change
// together. A missing or null member ends the reading with keyNotFound.
#define KELVARA_REQUIRED(field, reader)                                                                      \
    {                                                                                                        \
        const QString name = QStringLiteral(#field);                                                         \
        Result<QVariant> raw = required(members, name);                                                      \
        if (!raw)                                                                                            \
            return raw.error();                                                                              \
        auto read = reader(raw.value(), name);                                                               \
        if (!read)                                                                                           \
            return read.error();                                                                             \
        status.field = std::move(read).value();                                                              \
    }
// A missing or null member leaves the field as the default constructor set it. A member that is
// there with the wrong type is still an error and is not treated as unset.
#define KELVARA_OPTIONAL(field, reader)                                                                      \
    {                                                                                                        \
        const QString name = QStringLiteral(#field);                                                         \
        const QVariant raw = members.value(name);                                                            \
        if (!isNull(raw)) {                                                                                  \
            auto read = reader(raw, name);                                                                   \
            if (!read)                                                                                       \
                return read.error();                                                                         \
            status.field = std::move(read).value();                                                          \
        }                                                                                                    \
    }

    const auto textMap = [](const QVariant &raw, const QString &key) { return mapOf<QString>(raw, key, textValue); };
    const auto integerMap = [](const QVariant &raw, const QString &key) {
        return mapOf<qint64>(raw, key, integerValue);
    };
    // Three levels, the same as toJsonObject() writes: record, client, list of indexes. A bad
    // third index is reported as "entryTransactionHistory.r1.c1[2]".
    const auto history = [](const QVariant &raw, const QString &key) -> Result<EntryTransactionHistory> {
        const auto records =
            mapOf<QMap<QString, QList<qint64>>>(raw, key, [](const QVariant &byClient, const QString &recordKey) {
                return mapOf<QList<qint64>>(byClient, recordKey, [](const QVariant &indexes, const QString &clientKey) {
                    return listOf<qint64>(indexes, clientKey, integerValue);
                });
            });
        if (!records)
            return records.error();
        return EntryTransactionHistory::fromMap(records.value());
    };
    const auto indexLists = [](const QVariant &raw, const QString &key) {
        return mapOf<QList<qint64>>(raw, key, [](const QVariant &indexes, const QString &clientKey) {
            return listOf<qint64>(indexes, clientKey, integerValue);
        });
    };
    const auto pending = [](const QVariant &raw, const QString &key) {
        return mapOf<QList<PendingChangeData>>(raw, key, [](const QVariant &changes, const QString &recordKey) {
            return listOf<PendingChangeData>(changes, recordKey, pendingChange);
        });
    };

    // The order of these lines decides which error is reported when several members are wrong; it
    // has no effect on a status that can be read.
    KELVARA_REQUIRED(apiVersion, integerValue)
    KELVARA_OPTIONAL(clientToDeviceId, textMap)
    KELVARA_REQUIRED(databaseVersion, integerValue)
    KELVARA_OPTIONAL(entryTransactionHistory, history)
    KELVARA_OPTIONAL(initialSyncComplete, boolValue)
    KELVARA_REQUIRED(lastSync, integerValue)
    KELVARA_REQUIRED(libraryUrl, textValue)
    KELVARA_REQUIRED(localAssetIndex, integerValue)
    KELVARA_REQUIRED(localClientId, textValue)
    KELVARA_REQUIRED(localIndex, integerValue)
    KELVARA_OPTIONAL(localPreviousHash, textValue)
    KELVARA_REQUIRED(pendingChanges, pending)
    KELVARA_OPTIONAL(remoteClientHash, textMap)
    KELVARA_REQUIRED(remoteClientIndex, integerMap)
    KELVARA_OPTIONAL(skippedTransactions, indexLists)
    const auto unwritten = [](const QVariant &raw, const QString &key) {
        return listOf<MxUnwrittenTransaction>(raw, key, unwrittenTransaction);
    };
    KELVARA_OPTIONAL(unwrittenTransactions, unwritten)
#undef KELVARA_REQUIRED
#undef KELVARA_OPTIONAL
    return status;
}

// Gives the same members as toJsonObject(), laid out as writePretty() would, but without unfolding
// the history into variants. The braces and member names of the outermost level are written here,
// as the history has to be slipped in between two members.
Result<QByteArray> SyncStatus::encoded() const
{
    // The history holds an entry per record: it writes itself, in its place
    // among the sorted names; the rest goes through the general writer.
    SyncStatus rest = *this;
    // Only the copy loses its history; the loop below writes it from this object.
    rest.entryTransactionHistory.reset();
    const Result<QVariantMap> object = rest.toJsonObject();
    if (!object)
        return object.error();
    const QString historyKey = QStringLiteral("entryTransactionHistory");
    QByteArray out = "{\n";
    bool first = true;
    // Starts a member. The comma belongs to the member before, so it is written once another one
    // follows; the last member is closed by the "\n}" at the end.
    const auto name = [&](const QString &key) {
        out += first ? "  " : ",\n  ";
        first = false;
        out += MxJSONEncoder{}.encodeToData(key);
        out += " : ";
    };
    // Starts as true when there is no history, so that neither place below touches the empty
    // optional.
    bool historyWritten = !entryTransactionHistory;
    for (auto it = object.value().cbegin(); it != object.value().cend(); ++it) {
        // The names come sorted, so the history goes before the first one that sorts after it.
        // After apiVersion, clientToDeviceId and databaseVersion, the next name is
        // initialSyncComplete or, when that is unset, lastSync; both sort after
        // "entryTransactionHistory", so it is written there.
        if (!historyWritten && historyKey < it.key()) {
            name(historyKey);
            entryTransactionHistory->writePretty(out, 1);
            historyWritten = true;
        }
        name(it.key());
        writePretty(out, it.value(), 1);
    }
    if (!historyWritten) {
        name(historyKey);
        entryTransactionHistory->writePretty(out, 1);
    }
    out += "\n}";
    return out;
}

namespace {

// The general way in, used for the original bytes and for the bytes with the history cut out.
// Errors of the JSON reader and of fromJsonObject() are passed on as they are.
Result<SyncStatus> decodeWhole(const QByteArray &bytes)
{
    static const JsonReader reader(JsonReader::Options{.allowFragments = false, .json5 = false, .decimals = false});
    const Result<QVariant> value = reader.read(bytes);
    if (!value)
        return value.error();
    return SyncStatus::fromJsonObject(value.value());
}

// Finding the history's value among the status file's members, without
// reading the others: they are read afterwards by the general reader.
bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

qsizetype skipSpace(QByteArrayView text, qsizetype i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// The position of the closing quote of the string whose opening quote is at
// `i`; -1 when it does not close.
qsizetype stringEnd(QByteArrayView text, qsizetype i)
{
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i;
    }
    return -1;
}

// The position after the value at `i` (as strict JSON bounds it, for a text
// that is JSON; for another text some position, which the general reader
// then refuses); -1 when it does not end.
qsizetype skipValue(QByteArrayView text, qsizetype i)
{
    // Counts open braces and brackets together without matching their kinds. For {"a":[1,2]}, the
    // depth goes 1, 2, 1, 0, and the result is the position of the comma after the value.
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A string is jumped over as a whole, so a brace or comma inside it is not counted. At
        // depth 0 the string is the value itself.
        if (c == '"') {
            i = stringEnd(text, i);
            if (i < 0)
                return -1;
            ++i;
            if (depth == 0)
                return i;
        } else if (c == '{' || c == '[') {
            ++depth;
            ++i;
        } else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the enclosing object: in 5} it ends the
            // number and is left for the caller.
            if (depth == 0)
                return i;
            ++i;
            if (--depth == 0)
                return i;
        } else if (depth == 0 && (c == ',' || isSpace(c))) {
            return i;
        } else {
            ++i;
        }
    }
    // The text ran out. A bare value such as a number may end there, but an open brace or bracket
    // means the value has no end.
    return depth == 0 ? i : -1;
}

// The status with its history kept as the file's text (decoded when first
// read): the history is most of the file and an opening needs none of it.
// Nothing when the text is not a plain object naming the history once in
// the form the history keeps as text; the caller then reads it whole, which
// gives the same status or the same error.
std::optional<SyncStatus> decodeKeepingHistoryText(const QByteArray &bytes)
{
    constexpr QByteArrayView kHistoryKey("entryTransactionHistory");
    const QByteArrayView text(bytes);
    qsizetype i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '{')
        return std::nullopt;
    i = skipSpace(text, i + 1);
    std::optional<EntryTransactionHistory> history;
    qsizetype historyBegin = -1;
    qsizetype historyEnd = -1;
    // Each turn handles one member and leaves `i` at the next name. Anything but a quote ends the
    // loop, including the closing brace of an empty object or one after a stray comma; such faults
    // stay in the text given to decodeWhole(), which refuses it.
    while (i < text.size() && text[i] == '"') {
        const qsizetype keyEnd = stringEnd(text, i);
        if (keyEnd < 0)
            return std::nullopt;
        const QByteArrayView key = text.sliced(i + 1, keyEnd - i - 1);
        i = skipSpace(text, keyEnd + 1);
        if (i >= text.size() || text[i] != ':')
            return std::nullopt;
        i = skipSpace(text, i + 1);
        // Compares the raw bytes between the quotes without resolving escapes, so a history name
        // written with escapes is skipped here like any other member and is caught by the check
        // after decodeWhole().
        if (key == kHistoryKey) {
            if (history)
                return std::nullopt; // named twice
            // The start is noted before the call because fromStatusText() moves `i` past the value
            // it reads; the two positions bound the text that is cut out below.
            historyBegin = i;
            history = EntryTransactionHistory::fromStatusText(bytes, i);
            if (!history)
                return std::nullopt;
            historyEnd = i;
        } else {
            i = skipValue(text, i);
            if (i < 0)
                return std::nullopt;
        }
        i = skipSpace(text, i);
        if (i < text.size() && text[i] == ',')
            i = skipSpace(text, i + 1);
        else
            break;
    }
    // A status that has no history also ends here and is read whole by the caller.
    if (!history)
        return std::nullopt;
    // The rest read by the general reader, the history's value as null.
    QByteArray rest;
    // The size left after replacing the history with the four letters of null: 1000 bytes with a
    // history from 200 to 900 need 1000 - 700 + 4 = 304. Putting null in its place keeps the
    // commas around the member right, and KELVARA_OPTIONAL reads it as unset.
    rest.reserve(bytes.size() - (historyEnd - historyBegin) + 4);
    rest.append(text.first(historyBegin));
    rest.append("null");
    rest.append(text.sliced(historyEnd));
    Result<SyncStatus> status = decodeWhole(rest);
    // Another member of the same name (written with escapes) would be read
    // there: the general reader decides that case.
    if (!status || status.value().entryTransactionHistory)
        return std::nullopt;
    status.value().entryTransactionHistory = std::move(history);
    return std::move(status).value();
}

} // namespace

// An error met on the first way is dropped and the original bytes are read again, so a reported
// error comes from the whole file, not from the text with the history cut out. The price is a
// second pass for files that do not fit the first way.
Result<SyncStatus> SyncStatus::decode(const QByteArray &bytes)
{
    if (std::optional<SyncStatus> status = decodeKeepingHistoryText(bytes))
        return std::move(*status);
    return decodeWhole(bytes);
}

} // namespace kelvara
