/*
 * Gives the scanner's plain values their behaviour: stable texts for the enums and the way back,
 * starting settings chosen from a unit's capabilities, and the wording of errors. Both enum
 * lookups search through rawValue(), so one spelling serves both directions. Error wording and the
 * retry decision both rest on a single table, found through deviceErrorText(); a device error
 * without a row falls back to the message it carries.
 */
#include "core/scanner/ScanTypes.h"

#include "core/foundation/text/Localization.h"

#include <sane/sane.h>

namespace kelvara {

QString rawValue(ScanSourceKind kind)
{
    switch (kind) {
    case ScanSourceKind::flatbed:
        return QStringLiteral("flatbed");
    case ScanSourceKind::documentFeeder:
        return QStringLiteral("documentFeeder");
    case ScanSourceKind::transparency:
        return QStringLiteral("transparency");
    }
    // Reached only by a number cast to the enum that matches no enumerator.
    return {};
}

QString rawValue(ScanColorMode mode)
{
    switch (mode) {
    case ScanColorMode::blackAndWhite:
        return QStringLiteral("blackAndWhite");
    case ScanColorMode::grayscale:
        return QStringLiteral("grayscale");
    case ScanColorMode::color:
        return QStringLiteral("color");
    }
    return {};
}

// The match is exact and case-sensitive. A new kind must be added to this list as well as to
// rawValue(), or its text would not be read back.
std::optional<ScanSourceKind> scanSourceKindFromRawValue(const QString &raw)
{
    for (ScanSourceKind kind : {ScanSourceKind::flatbed, ScanSourceKind::documentFeeder, ScanSourceKind::transparency})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

std::optional<ScanColorMode> scanColorModeFromRawValue(const QString &raw)
{
    for (ScanColorMode mode : {ScanColorMode::blackAndWhite, ScanColorMode::grayscale, ScanColorMode::color})
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

ScanSettings ScanSettings::defaults(const ScanCapabilities &capabilities)
{
    ScanSettings settings;
    // An empty list falls back to the flatbed, as first() must not be called on it.
    settings.source = capabilities.sources.isEmpty() ? ScanSourceKind::flatbed : capabilities.sources.first();
    // Relies on the list being ascending: {75, 150, 600} lacks 300, so last() picks 600. With no
    // list at all, 300 is assumed.
    if (capabilities.resolutions.contains(300) || capabilities.resolutions.isEmpty())
        settings.resolution = 300;
    else
        settings.resolution = capabilities.resolutions.last();
    if (capabilities.colorModes.contains(ScanColorMode::color) || capabilities.colorModes.isEmpty())
        settings.colorMode = ScanColorMode::color;
    else
        settings.colorMode = capabilities.colorModes.first();
    return settings;
}

namespace {

// Which SANE statuses have a text of their own. The image-capture error
// families map onto SANE like this:
//
//   key                             domain      SANE_Status
//   "scanner.v2.error.openSession"  sane.open   SANE_STATUS_IO_ERROR (transient),
//                                               SANE_STATUS_ACCESS_DENIED
//   "scanner.v2.error.driverMissing" sane.open  SANE_STATUS_INVAL (no such device
//                                               or backend), SANE_STATUS_UNSUPPORTED
//   "scanner.v2.error.inUse"        both        SANE_STATUS_DEVICE_BUSY
//
// Every other status, in either domain, is described by the library's own
// text (sane_strstatus), for example "Document feeder jammed".
struct DeviceErrorText
{
    const char *domain; // nullptr: both domains
    SANE_Status status;
    const char *key;
    // Marks an error for which isTransientOpenError() answers true.
    bool transient;
};

constexpr DeviceErrorText kDeviceErrorTexts[] = {
    {kSaneOpenErrorDomain, SANE_STATUS_IO_ERROR, "scanner.v2.error.openSession", true},
    {kSaneOpenErrorDomain, SANE_STATUS_ACCESS_DENIED, "scanner.v2.error.openSession", false},
    {kSaneOpenErrorDomain, SANE_STATUS_INVAL, "scanner.v2.error.driverMissing", false},
    {kSaneOpenErrorDomain, SANE_STATUS_UNSUPPORTED, "scanner.v2.error.driverMissing", false},
    {nullptr, SANE_STATUS_DEVICE_BUSY, "scanner.v2.error.inUse", false},
};

// The result points into the constant table, so it stays valid for the whole run; nullptr means
// that no row applies.
const DeviceErrorText *deviceErrorText(const Error &error)
{
    // This check must come first: the row without a domain matches on the code alone and would
    // otherwise claim an unrelated error that happens to have the same number.
    if (error.domain != QLatin1String(kSaneErrorDomain) && error.domain != QLatin1String(kSaneOpenErrorDomain))
        return nullptr;
    // SANE_STATUS_IO_ERROR in "sane.open" finds the openSession row, while the same status in
    // "sane" finds none and keeps the library's text.
    for (const DeviceErrorText &row : kDeviceErrorTexts)
        if (row.status == error.code && (!row.domain || error.domain == QLatin1String(row.domain)))
            return &row;
    return nullptr;
}

} // namespace

QString ScanError::descriptionKey() const
{
    switch (m_kind) {
    case Kind::deviceError: {
        const DeviceErrorText *row = deviceErrorText(m_underlying);
        return row ? QString::fromLatin1(row->key) : QString();
    }
    case Kind::notReady:
        return QStringLiteral("scanner.v2.error.notReady");
    case Kind::noFunctionalUnit:
        return QStringLiteral("scanner.v2.error.noUnit");
    case Kind::cancelled:
        return QStringLiteral("scanner.v2.error.cancelled");
    case Kind::noData:
        return QStringLiteral("scanner.v2.error.noData");
    }
    return {};
}

QString ScanError::description() const
{
    // An empty key arises for a device error without a row; the other kinds have a key, since
    // their underlying error holds no message to show.
    const QString key = descriptionKey();
    if (key.isEmpty())
        return m_underlying.message;
    return lc(key);
}

bool ScanError::isTransientOpenError() const
{
    if (m_kind != Kind::deviceError)
        return false;
    // A busy device or denied access has a row but isn't marked transient, so both give false, as
    // does an error without a row.
    const DeviceErrorText *row = deviceErrorText(m_underlying);
    return row && row->transient;
}

} // namespace kelvara
