#pragma once

#include "core/foundation/types/Result.h"
#include "core/imageprep/PagePreparation.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kelvara {

// The values passed between the scanner engine (ScanDeviceSession), the
// scanner view model and the scanner window. Plain values: copy them freely,
// hand them between threads.

// A functional unit of a scanner.
enum class ScanSourceKind {
    flatbed,
    documentFeeder,
    transparency,
};

// ScanColorMode (page preparation's): the colour modes; they are offered
// in the order black and white, grayscale, color.

QString rawValue(ScanSourceKind kind);
QString rawValue(ScanColorMode mode);
// A text that is no raw value gives nothing.
std::optional<ScanSourceKind> scanSourceKindFromRawValue(const QString &raw);
std::optional<ScanColorMode> scanColorModeFromRawValue(const QString &raw);

// What the selected functional unit of the open scanner can do.
struct ScanCapabilities
{
    // Every unit of the scanner, each kind once, in the scanner's order.
    QList<ScanSourceKind> sources;
    // Ascending; the current resolution alone when the unit lists none.
    QList<int> resolutions;
    // Always black and white, grayscale, color.
    QList<ScanColorMode> colorModes{ScanColorMode::blackAndWhite, ScanColorMode::grayscale, ScanColorMode::color};
    bool supportsDuplex = false;
    bool supportsOverview = false; // the flatbed only
    QSizeF physicalSize;           // in the unit's own measurement unit
    QSizeF physicalSizeMM;

    friend bool operator==(const ScanCapabilities &, const ScanCapabilities &) = default;
};

// What the next scan uses.
struct ScanSettings
{
    ScanSourceKind source = ScanSourceKind::flatbed; // selecting it is a separate step
    int resolution = 300;                            // dots per inch
    ScanColorMode colorMode = ScanColorMode::color;
    bool duplex = false; // honoured only by a feeder that can
    // Fractions (0 to 1) of the unit's physical width and height; none is
    // the whole bed.
    std::optional<QRectF> area;

    // The settings a freshly selected unit starts with: its first source,
    // 300 dpi when offered (else the highest offered), color when offered.
    static ScanSettings defaults(const ScanCapabilities &capabilities);

    friend bool operator==(const ScanSettings &, const ScanSettings &) = default;
};

// A progress report of a running overview or scan.
struct ScanProgress
{
    enum class Kind {
        pageCompleted, // `pages` page files received so far (1 for the first)
        warmingUp,
        warmingUpDone,
    };
    Kind kind = Kind::pageCompleted;
    int pages = 0;

    static ScanProgress pageCompleted(int count) { return {Kind::pageCompleted, count}; }
    static ScanProgress warmingUp() { return {Kind::warmingUp, 0}; }
    static ScanProgress warmingUpDone() { return {Kind::warmingUpDone, 0}; }

    friend bool operator==(const ScanProgress &a, const ScanProgress &b)
    {
        return a.kind == b.kind && (a.kind != Kind::pageCompleted || a.pages == b.pages);
    }
};

// One page of a scan: the PNG file the engine wrote, and the resolution of
// the unit when the scan completed (the same for every page of a scan).
struct ScannedPage
{
    QByteArray data;
    double dpi = 0;
};

// The errors of the scanner engine. `deviceError` carries the scanner
// library's error: domain "sane" for a status of any request, "sane.open"
// for the status of opening the device (the same status means something
// else there, see description()), code the SANE_Status, message its text.
class ScanError
{
public:
    enum class Kind {
        deviceError,
        notReady,         // an overview asked of a unit that is not the flatbed
        noFunctionalUnit, // raised by no operation of the engine
        cancelled,        // cancel, close or removal: never shown to the user
        noData,           // an overview without image, a scan without a readable page
    };

    static ScanError device(Error error) { return ScanError(Kind::deviceError, std::move(error)); }
    static ScanError notReady() { return ScanError(Kind::notReady); }
    static ScanError noFunctionalUnit() { return ScanError(Kind::noFunctionalUnit); }
    static ScanError cancelled() { return ScanError(Kind::cancelled); }
    static ScanError noData() { return ScanError(Kind::noData); }

    Kind kind() const { return m_kind; }
    bool isCancelled() const { return m_kind == Kind::cancelled; }
    // The scanner library's error; empty for every kind but deviceError.
    const Error &underlying() const { return m_underlying; }

    // The text shown to the user.
    QString description() const;
    // The localisation key that describes the error; empty when the
    // underlying error's own text describes it.
    QString descriptionKey() const;
    // A device error that the next open attempt may not see again.
    bool isTransientOpenError() const;

    friend bool operator==(const ScanError &, const ScanError &) = default;

private:
    explicit ScanError(Kind kind, Error underlying = {}) : m_kind(kind), m_underlying(std::move(underlying)) {}

    Kind m_kind;
    Error m_underlying;
};

// The domains of ScanError's device errors.
inline constexpr const char *kSaneErrorDomain = "sane";
inline constexpr const char *kSaneOpenErrorDomain = "sane.open";

// "The lamp is not ready, retry": a status of later versions of the SANE
// standard that backends already return, absent from its header here.
inline constexpr int kSaneStatusWarmingUp = 12;

// An operation's outcome: a value, or the ScanError that ended it.
template<typename T>
class ScanOutcome
{
public:
    ScanOutcome(T value) : m_value(std::move(value)) {}
    ScanOutcome(ScanError error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const ScanError &error() const { return *m_error; }

private:
    std::optional<T> m_value;
    std::optional<ScanError> m_error;
};

// An operation that returns nothing but may fail.
using ScanStatus = std::optional<ScanError>;

} // namespace kelvara
