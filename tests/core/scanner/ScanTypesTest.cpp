/*
 * Checks the plain value types of scanning: the settings derived from a scanner's capabilities,
 * the text chosen for a device error, and the conversion and comparison of enums and progress
 * values. The two larger tests are tables run through one loop, where SCOPED_TRACE names the row
 * so that a failure can be placed. The tests share no state and need no scanner; the SANE header
 * supplies the status numbers.
 */
#include "core/scanner/ScanTypes.h"

#include <gtest/gtest.h>

#include <sane/sane.h>

namespace kelvara {
namespace {

TEST(ScanTypes, DefaultsFollowWhatTheUnitOffers)
{
    struct Case
    {
        const char *name;
        QList<ScanSourceKind> sources;
        QList<int> resolutions;
        QList<ScanColorMode> modes;
        ScanSourceKind source;
        int resolution;
        ScanColorMode mode;
    };
    const QList<ScanColorMode> all{ScanColorMode::blackAndWhite, ScanColorMode::grayscale, ScanColorMode::color};
    // The rows fix the order of choice. Resolution 300 wins where it is listed, otherwise the
    // highest does, so {150, 600, 1200} gives 1200. Colour is preferred although it stands last in
    // the list of modes, and without it the first listed mode is taken. Empty capabilities still
    // give a complete result: flatbed, 300, colour.
    const Case cases[] = {
        {"300 not offered: the highest", {ScanSourceKind::documentFeeder}, {150, 600, 1200}, all,
         ScanSourceKind::documentFeeder, 1200, ScanColorMode::color},
        {"300 offered", {ScanSourceKind::flatbed}, {75, 300, 600}, all, ScanSourceKind::flatbed, 300, ScanColorMode::color},
        {"nothing listed", {}, {}, {}, ScanSourceKind::flatbed, 300, ScanColorMode::color},
        {"no colour: the first mode", {ScanSourceKind::transparency}, {300},
         {ScanColorMode::grayscale, ScanColorMode::blackAndWhite}, ScanSourceKind::transparency, 300,
         ScanColorMode::grayscale},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanCapabilities capabilities;
        capabilities.sources = c.sources;
        capabilities.resolutions = c.resolutions;
        capabilities.colorModes = c.modes;
        const ScanSettings settings = ScanSettings::defaults(capabilities);
        EXPECT_EQ(settings.source, c.source);
        EXPECT_EQ(settings.resolution, c.resolution);
        EXPECT_EQ(settings.colorMode, c.mode);
        EXPECT_FALSE(settings.duplex);
        EXPECT_FALSE(settings.area.has_value());
    }
}

TEST(ScanTypes, DeviceErrorsAreDescribedByDomainAndStatus)
{
    struct Case
    {
        const char *domain;
        int status;
        const char *key; // "" = the library's own text
        bool transient;
    };
    // Domain and status decide together: an I/O error while opening has a key and is transient,
    // while the same number in the general domain keeps its own text. A busy device has one key in
    // both SANE domains, but none under "other".
    const Case cases[] = {
        {kSaneOpenErrorDomain, SANE_STATUS_IO_ERROR, "scanner.v2.error.openSession", true},
        {kSaneOpenErrorDomain, SANE_STATUS_ACCESS_DENIED, "scanner.v2.error.openSession", false},
        {kSaneOpenErrorDomain, SANE_STATUS_INVAL, "scanner.v2.error.driverMissing", false},
        {kSaneOpenErrorDomain, SANE_STATUS_UNSUPPORTED, "scanner.v2.error.driverMissing", false},
        {kSaneOpenErrorDomain, SANE_STATUS_DEVICE_BUSY, "scanner.v2.error.inUse", false},
        {kSaneErrorDomain, SANE_STATUS_DEVICE_BUSY, "scanner.v2.error.inUse", false},
        // The same status outside opening, and another library's code: their own text.
        {kSaneErrorDomain, SANE_STATUS_IO_ERROR, "", false},
        {kSaneErrorDomain, SANE_STATUS_JAMMED, "", false},
        {"other", SANE_STATUS_DEVICE_BUSY, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.domain)).arg(c.status).toStdString());
        const ScanError error = ScanError::device(Error{QString::fromLatin1(c.domain), c.status, QStringLiteral("own text")});
        EXPECT_EQ(error.descriptionKey(), QString::fromLatin1(c.key));
        // With a key, the check is just that the library's text was replaced, so the test doesn't
        // depend on the wording of a translation.
        if (!*c.key)
            EXPECT_EQ(error.description(), QStringLiteral("own text"));
        else
            EXPECT_NE(error.description(), QStringLiteral("own text"));
        EXPECT_EQ(error.isTransientOpenError(), c.transient);
    }
    EXPECT_EQ(ScanError::noData().descriptionKey(), QStringLiteral("scanner.v2.error.noData"));
    EXPECT_FALSE(ScanError::cancelled().isTransientOpenError());
}

TEST(ScanTypes, RawValuesAndProgressEquality)
{
    EXPECT_EQ(scanColorModeFromRawValue(QStringLiteral("grayscale")), ScanColorMode::grayscale);
    // An unknown spelling gives no value instead of the nearest mode.
    EXPECT_EQ(scanColorModeFromRawValue(QStringLiteral("Gray")), std::nullopt);
    EXPECT_EQ(scanSourceKindFromRawValue(QStringLiteral("documentFeeder")), ScanSourceKind::documentFeeder);
    EXPECT_EQ(rawValue(ScanColorMode::blackAndWhite), QStringLiteral("blackAndWhite"));
    EXPECT_EQ(ScanProgress::pageCompleted(2), ScanProgress::pageCompleted(2));
    EXPECT_NE(ScanProgress::pageCompleted(2), ScanProgress::pageCompleted(3));
    // The kind of progress counts as well as the number: a count of 0 must not equal a state that
    // has no count.
    EXPECT_NE(ScanProgress::pageCompleted(0), ScanProgress::warmingUp());
}

} // namespace
} // namespace kelvara
