/*
 * Turns recompression presets into JSON and back, and holds the process-wide list of them. Bytes
 * are parsed into a variant, and one decoder then checks that the required keys are there, that
 * their types fit and that the method text is known, so a single preset and an array follow the
 * same rules. The list is built on first use behind one mutex. Readers get a copy of the list, but
 * its elements are the shared preset objects themselves. Stored definitions replace the list only
 * after they have decoded completely.
 */
#include "core/pdf/SmartPDFSqueezeMode.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/Identifiers.h"

#include <cmath>
#include <mutex>

namespace kelvara {

namespace {

// Writing and reading share these keys. With a different text here, presets already stored would
// fail with missingKey; for sizeGuard they would silently fall back to true.
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kDpi = QStringLiteral("dpi");
const QString kQuality = QStringLiteral("quality");
const QString kMethod = QStringLiteral("method");
const QString kSizeGuard = QStringLiteral("sizeGuard");

Error squeezeError(SmartPDFSqueezeModeError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kSqueezeModeErrorDomain), code, message);
}

// QVariantMap::value gives an invalid variant for a key that is not there, so a missing key and a
// null value are treated alike.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// A JSON number that is a whole number; JSON has one number type, so 150.0
// counts as well as 150.
std::optional<qint64> wholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::ULongLong:
        // Values above the qint64 maximum are refused, because the conversion would turn them
        // negative.
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
            return value.toLongLong();
        return std::nullopt;
    case QMetaType::Double: {
        const double number = value.toDouble();
        // 150.0 gives 150, while 150.5, infinity and NaN give nothing. The bound 9.0e18 lies below
        // 2^63 (about 9.22e18), so the cast below cannot overflow.
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e18)
            return qint64(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Replaces a parse failure with a notJson error of this domain and keeps the reader's message, so
// callers see one set of error codes.
Result<QVariant> readJson(const QByteArray &json)
{
    // wholeNumber takes only integer and double variants; numbers delivered in another type would
    // make dpi and quality fail as wrongType.
    const JsonReader reader({.allowFragments = false, .json5 = false, .decimals = false});
    Result<QVariant> value = reader.read(json);
    if (!value)
        return squeezeError(SmartPDFSqueezeModeError::notJson, value.error().message);
    return value;
}

// An empty optional means "not built yet", which differs from an empty list: after setPresets({})
// the built-in presets do not come back.
struct PresetList
{
    std::mutex lock;
    std::optional<SmartPDFSqueezeModes> presets; // built on first use
};

PresetList &presetList()
{
    // A local static is initialised once, on the first call, even when several threads arrive
    // together, and it does not depend on the initialisation order of other globals.
    static PresetList list;
    return list;
}

} // namespace

// These texts are what encoded() stores, so they must stay the same even when an enumerator is
// renamed.
QString rawValue(SmartPDFSqueezeMethod method)
{
    switch (method) {
    case SmartPDFSqueezeMethod::imagesOnly:
        return QStringLiteral("imagesOnly");
    case SmartPDFSqueezeMethod::bitmap:
        return QStringLiteral("bitmap");
    case SmartPDFSqueezeMethod::bitmapGrayscale:
        return QStringLiteral("bitmapGrayscale");
    case SmartPDFSqueezeMethod::bitmapBlackAndWhite:
        return QStringLiteral("bitmapBlackAndWhite");
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new enumerator is not handled.
    return {};
}

QString rawValue(SmartPDFSqueezeColors colors)
{
    switch (colors) {
    case SmartPDFSqueezeColors::colors:
        return QStringLiteral("colors");
    case SmartPDFSqueezeColors::graytones:
        return QStringLiteral("graytones");
    case SmartPDFSqueezeColors::blackAndWhite:
        return QStringLiteral("blackAndWhite");
    }
    return {};
}

QString rawValue(SmartPDFSqueezePresetModes mode)
{
    switch (mode) {
    case SmartPDFSqueezePresetModes::strong:
        return QStringLiteral("strong");
    case SmartPDFSqueezePresetModes::medium:
        return QStringLiteral("medium");
    case SmartPDFSqueezePresetModes::low:
        return QStringLiteral("low");
    }
    return {};
}

// Compares against rawValue, so each text is written in one place. A new enumerator must also join
// this list, or its stored text could be written but not read back.
std::optional<SmartPDFSqueezeMethod> squeezeMethodFromRawValue(const QString &text)
{
    for (auto method : {SmartPDFSqueezeMethod::imagesOnly, SmartPDFSqueezeMethod::bitmap,
                        SmartPDFSqueezeMethod::bitmapGrayscale, SmartPDFSqueezeMethod::bitmapBlackAndWhite}) {
        if (rawValue(method) == text)
            return method;
    }
    return std::nullopt;
}

std::optional<SmartPDFSqueezeColors> squeezeColorsFromRawValue(const QString &text)
{
    for (auto colors :
         {SmartPDFSqueezeColors::colors, SmartPDFSqueezeColors::graytones, SmartPDFSqueezeColors::blackAndWhite}) {
        if (rawValue(colors) == text)
            return colors;
    }
    return std::nullopt;
}

// The match is exact: "medium" is found and "Medium" is not. "grayscale" gives nothing either,
// although a built-in preset has that id.
std::optional<SmartPDFSqueezePresetModes> squeezePresetModeFromRawValue(const QString &text)
{
    for (auto mode :
         {SmartPDFSqueezePresetModes::strong, SmartPDFSqueezePresetModes::medium, SmartPDFSqueezePresetModes::low}) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

bool isBitmap(SmartPDFSqueezeMethod method)
{
    switch (method) {
    case SmartPDFSqueezeMethod::imagesOnly:
        return false;
    case SmartPDFSqueezeMethod::bitmap:
    case SmartPDFSqueezeMethod::bitmapGrayscale:
    case SmartPDFSqueezeMethod::bitmapBlackAndWhite:
        return true;
    }
    return false;
}

// The id has no setter. It decides equality and lookup, so it stays fixed while the public fields
// may be edited.
SmartPDFSqueezeMode::SmartPDFSqueezeMode(QString id, QString title_, qint64 dpi_, qint64 quality_,
                                         SmartPDFSqueezeMethod method_, bool sizeGuard_)
    : title(std::move(title_)), dpi(dpi_), quality(quality_), method(method_), sizeGuard(sizeGuard_),
      m_id(std::move(id))
{
}

SmartPDFSqueezeColors SmartPDFSqueezeMode::colors() const
{
    switch (method) {
    case SmartPDFSqueezeMethod::bitmapGrayscale:
        return SmartPDFSqueezeColors::graytones;
    case SmartPDFSqueezeMethod::bitmapBlackAndWhite:
        return SmartPDFSqueezeColors::blackAndWhite;
    case SmartPDFSqueezeMethod::imagesOnly:
    case SmartPDFSqueezeMethod::bitmap:
        return SmartPDFSqueezeColors::colors;
    }
    return SmartPDFSqueezeColors::colors;
}

// The method is stored as text rather than as its number, so reordering the enumeration does not
// change the meaning of stored presets.
QVariantMap SmartPDFSqueezeMode::encoded() const
{
    return {{kId, m_id},         {kTitle, title},          {kDpi, dpi},
            {kQuality, quality}, {kMethod, rawValue(method)}, {kSizeGuard, sizeGuard}};
}

QByteArray SmartPDFSqueezeMode::encode() const
{
    return MxJSONEncoder().encodeToData(encoded());
}

// The checks run from presence to type to method text, and the first failure decides the error
// code. Keys that are not known here are ignored.
Result<std::shared_ptr<SmartPDFSqueezeMode>> SmartPDFSqueezeMode::decoded(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return squeezeError(SmartPDFSqueezeModeError::wrongType, QStringLiteral("a preset is not an object"));
    const QVariantMap object = value.toMap();
    // sizeGuard is left out because it is optional. A null dpi is reported here as missingKey, not
    // later as wrongType.
    for (const QString &key : {kId, kTitle, kDpi, kQuality, kMethod}) {
        if (isAbsent(object.value(key)))
            return squeezeError(SmartPDFSqueezeModeError::missingKey, QStringLiteral("missing key \"%1\"").arg(key));
    }
    const QVariant id = object.value(kId);
    const QVariant title = object.value(kTitle);
    const QVariant methodText = object.value(kMethod);
    const std::optional<qint64> dpi = wholeNumber(object.value(kDpi));
    const std::optional<qint64> quality = wholeNumber(object.value(kQuality));
    const QVariant sizeGuard = object.value(kSizeGuard);
    // Types are matched without conversion: a dpi written as the text "150" is refused, and so is
    // a sizeGuard of 1.
    if (id.typeId() != QMetaType::QString || title.typeId() != QMetaType::QString
        || methodText.typeId() != QMetaType::QString || !dpi || !quality
        || (!isAbsent(sizeGuard) && sizeGuard.typeId() != QMetaType::Bool)) {
        return squeezeError(SmartPDFSqueezeModeError::wrongType, QStringLiteral("a preset value has the wrong type"));
    }
    const std::optional<SmartPDFSqueezeMethod> method = squeezeMethodFromRawValue(methodText.toString());
    if (!method) {
        return squeezeError(SmartPDFSqueezeModeError::unknownMethod,
                            QStringLiteral("unknown method \"%1\"").arg(methodText.toString()));
    }
    // Both optionals were checked above, so they hold values here. An absent sizeGuard gives true;
    // a present one gives its own value.
    return std::make_shared<SmartPDFSqueezeMode>(id.toString(), title.toString(), *dpi, *quality, *method,
                                                 isAbsent(sizeGuard) || sizeGuard.toBool());
}

Result<std::shared_ptr<SmartPDFSqueezeMode>> SmartPDFSqueezeMode::decode(const QByteArray &json)
{
    Result<QVariant> value = readJson(json);
    if (!value)
        return value.error();
    return decoded(value.value());
}

// An empty array gives an empty list. Repeated ids are kept, and preset() then finds the first of
// them.
Result<SmartPDFSqueezeModes> SmartPDFSqueezeMode::decodeList(const QByteArray &json)
{
    Result<QVariant> value = readJson(json);
    if (!value)
        return value.error();
    if (value.value().typeId() != QMetaType::QVariantList)
        return squeezeError(SmartPDFSqueezeModeError::wrongType, QStringLiteral("the presets are not an array"));
    SmartPDFSqueezeModes presets;
    for (const QVariant &element : value.value().toList()) {
        // One bad element ends the loop with its error, and the presets read before it are
        // dropped, so no caller sees half a list.
        Result<std::shared_ptr<SmartPDFSqueezeMode>> preset = decoded(element);
        if (!preset)
            return preset.error();
        presets.append(preset.value());
    }
    return presets;
}

// The result can be read by decodeList. Each pointer is dereferenced, so the list must not hold
// null.
QByteArray SmartPDFSqueezeMode::encodeList(const SmartPDFSqueezeModes &presets)
{
    QVariantList list;
    for (const auto &preset : presets)
        list.append(preset->encoded());
    return MxJSONEncoder().encodeToData(list);
}

// Stronger presets have lower numbers: 110 dpi at quality 40, then 175 at 55, then 250 at 75. The
// ids do not depend on the language; the titles are looked up when the objects are made, and
// presets() keeps that first result.
SmartPDFSqueezeModes builtInPresets()
{
    using M = SmartPDFSqueezeMethod;
    return {
        std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("strong"), lc(QStringLiteral("Strong Compression")),
                                              110, 40, M::imagesOnly, true),
        std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("medium"), lc(QStringLiteral("Medium Compression")),
                                              175, 55, M::imagesOnly, true),
        std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("low"), lc(QStringLiteral("Low Compression")), 250,
                                              75, M::imagesOnly, true),
        std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("grayscale"), lc(QStringLiteral("Grayscale")), 200,
                                              60, M::bitmapGrayscale, true),
        std::make_shared<SmartPDFSqueezeMode>(QStringLiteral("blackandwhite"), lc(QStringLiteral("Black & White")),
                                              300, 80, M::bitmapBlackAndWhite, true),
    };
}

SmartPDFSqueezeModes presets()
{
    PresetList &list = presetList();
    // Building under the lock keeps two threads from each making a set of objects, which would
    // break the sharing. The mutex is not recursive, so builtInPresets must not call presets().
    std::lock_guard locker(list.lock);
    if (!list.presets)
        list.presets = builtInPresets();
    // Copies the list before the lock is released. The copy holds the same preset objects, so a
    // later setPresets leaves the caller's list unchanged.
    return *list.presets;
}

// Objects of the former list live on as long as somebody holds them, but edits to them no longer
// reach the list.
void setPresets(SmartPDFSqueezeModes presets)
{
    PresetList &list = presetList();
    std::lock_guard locker(list.lock);
    list.presets = std::move(presets);
}

void applySqueezeModeDefinitions(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    // Decoding finishes before the list is touched. The text "[]" is valid and leaves an empty
    // list, unlike empty data, which returns above.
    Result<SmartPDFSqueezeModes> decoded = SmartPDFSqueezeMode::decodeList(data);
    if (!decoded) {
        log.warning(QStringLiteral("Squeeze mode read error: ") + decoded.error().message);
        return;
    }
    setPresets(decoded.value());
}

std::shared_ptr<SmartPDFSqueezeMode> preset(const QString &id)
{
    // Walks a copy, so the lock is not held during the comparison. The object returned is the
    // shared one, and changes to it show in the list.
    for (const auto &candidate : presets()) {
        if (candidate->id() == id)
            return candidate;
    }
    return nullptr;
}

// The result is not added to the preset list. A preset that already is imagesOnly is returned as
// the same object, so editing the result edits the original.
std::shared_ptr<SmartPDFSqueezeMode> imagesOnlyVariant(const std::shared_ptr<SmartPDFSqueezeMode> &of)
{
    const QString unnamed = QStringLiteral("Unnamed");
    if (!of)
        return std::make_shared<SmartPDFSqueezeMode>(uuid(), unnamed, 1200, 95, SmartPDFSqueezeMethod::imagesOnly, true);
    if (of->method == SmartPDFSqueezeMethod::imagesOnly)
        return of;
    // The built-in grayscale preset (200 dpi, quality 60) becomes an imagesOnly preset with 200
    // and 60. The fresh id keeps it from being equal to its source, and the size guard is on even
    // when the source has it off.
    return std::make_shared<SmartPDFSqueezeMode>(uuid(), unnamed, of->dpi, of->quality,
                                                 SmartPDFSqueezeMethod::imagesOnly, true);
}

} // namespace kelvara
