#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kelvara {

// How a document is recompressed when its bytes are written.
enum class SmartPDFSqueezeMethod {
    imagesOnly,          // keep the pages, recompress their embedded images
    bitmap,              // render each page to a colour bitmap page
    bitmapGrayscale,     // render each page to a gray bitmap page
    bitmapBlackAndWhite, // render each page to a 1-bit bitmap page
};

// The colour reduction applied to an image.
enum class SmartPDFSqueezeColors { colors, graytones, blackAndWhite };

// The identifiers of the three built-in colour presets.
enum class SmartPDFSqueezePresetModes { strong, medium, low };

// The stored texts of the enumerations ("imagesOnly", "graytones", "strong"
// ...), and back; any other text gives nothing.
QString rawValue(SmartPDFSqueezeMethod method);
QString rawValue(SmartPDFSqueezeColors colors);
QString rawValue(SmartPDFSqueezePresetModes mode);
std::optional<SmartPDFSqueezeMethod> squeezeMethodFromRawValue(const QString &text);
std::optional<SmartPDFSqueezeColors> squeezeColorsFromRawValue(const QString &text);
std::optional<SmartPDFSqueezePresetModes> squeezePresetModeFromRawValue(const QString &text);

// True for the three methods that turn pages into bitmaps.
bool isBitmap(SmartPDFSqueezeMethod method);

// The error domain of decoding presets.
inline constexpr char kSqueezeModeErrorDomain[] = "SmartPDFSqueezeMode";
enum class SmartPDFSqueezeModeError { notJson = 1, missingKey, wrongType, unknownMethod };

// A recompression preset: target resolution, lossy quality, method, and
// whether a result that is not smaller is thrown away.
//
// Presets are shared objects (held through std::shared_ptr): the preset a
// page meta holds is the object in the preset list, so editing its fields
// changes it for every holder. Two presets are equal exactly when their ids
// are equal. The fields are plain data without a lock: edit them on the
// main thread only.
class SmartPDFSqueezeMode
{
public:
    SmartPDFSqueezeMode(QString id, QString title, qint64 dpi, qint64 quality, SmartPDFSqueezeMethod method,
                        bool sizeGuard);

    const QString &id() const { return m_id; }
    QString title;
    qint64 dpi = 0;
    qint64 quality = 0; // percent; 100 means lossless for imagesOnly
    SmartPDFSqueezeMethod method = SmartPDFSqueezeMethod::imagesOnly;
    bool sizeGuard = true;

    // graytones for bitmapGrayscale, blackAndWhite for bitmapBlackAndWhite,
    // colors otherwise.
    SmartPDFSqueezeColors colors() const;

    // The stored form: an object with "id", "title", "dpi", "quality",
    // "method" and "sizeGuard", all six always present.
    QVariantMap encoded() const;
    QByteArray encode() const;
    // Reads the stored form. "id", "title", "dpi", "quality" and "method" are
    // required, with a known method text; a missing "sizeGuard" is true.
    static Result<std::shared_ptr<SmartPDFSqueezeMode>> decoded(const QVariant &value);
    static Result<std::shared_ptr<SmartPDFSqueezeMode>> decode(const QByteArray &json);
    // A JSON array of presets in the stored form; fails as a whole.
    static Result<QList<std::shared_ptr<SmartPDFSqueezeMode>>> decodeList(const QByteArray &json);
    static QByteArray encodeList(const QList<std::shared_ptr<SmartPDFSqueezeMode>> &presets);

    friend bool operator==(const SmartPDFSqueezeMode &a, const SmartPDFSqueezeMode &b) { return a.m_id == b.m_id; }

private:
    QString m_id;
};

using SmartPDFSqueezeModes = QList<std::shared_ptr<SmartPDFSqueezeMode>>;

// The process-wide preset list: the built-in presets (strong, medium, low,
// grayscale, blackandwhite; titles localised) until it is replaced.
// Thread-safe: the list is read and replaced under a lock.
SmartPDFSqueezeModes presets();
void setPresets(SmartPDFSqueezeModes presets);
// A freshly made copy of the built-in list (new objects each call).
SmartPDFSqueezeModes builtInPresets();

// Replaces the list with the presets stored under the user default
// "SqueezeModeDefinitions" (a JSON array in the stored form). Empty data
// changes nothing; data that does not decode is logged as a warning
// "Squeeze mode read error: ..." and the list stays.
void applySqueezeModeDefinitions(const QByteArray &data);

// The first preset of presets() with this id (exact, case-sensitive).
std::shared_ptr<SmartPDFSqueezeMode> preset(const QString &id);

// A preset whose method is imagesOnly: the preset itself when it already is
// one; otherwise a new "Unnamed" preset with a fresh id and the preset's dpi
// and quality (1200 and 95 without a preset), size guard on.
std::shared_ptr<SmartPDFSqueezeMode> imagesOnlyVariant(const std::shared_ptr<SmartPDFSqueezeMode> &of);

} // namespace kelvara
