// Reference numbers: the next one from the shared settings' counter and
// template, and the counter advanced and saved, over a library or a context.
#include "core/documents/ReferenceNumbering.h"

#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/library/OpenedLibrary.h"
#include "support/LogRecorder.h"
#include "support/model/TemporaryLibrary.h"
#include "support/Printers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace kelvara {
namespace {

// A stand-in for the token templates: "{counter:N}" is the counter padded
// to N digits, "{today}" the day of "today", the rest literal text; the
// text "unreadable" cannot be read.
std::optional<QString> expandTestTemplate(const QString &text, const QVariantMap &values)
{
    // Failure is nullopt, not an empty string. The callers below are expected to turn it into an
    // empty number.
    if (text == QStringLiteral("unreadable"))
        return std::nullopt;
    QString expanded = text;
    const QRegularExpression counterToken(QStringLiteral("\\{counter:(\\d+)\\}"));
    // The matches run over the untouched text while the replacements go into the copy, so a
    // replacement cannot shift later matches. A repeated token is replaced completely the first
    // time round.
    for (QRegularExpressionMatchIterator matches = counterToken.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        // The width is a minimum: 41 at width 5 gives 00041, but a 19-digit counter at width 2
        // keeps its 19 digits.
        expanded.replace(match.captured(0), QStringLiteral("%1").arg(values.value(QStringLiteral("counter")).toLongLong(),
                                                                      match.captured(1).toInt(), 10, QLatin1Char('0')));
    }
    expanded.replace(QStringLiteral("{today}"),
                     values.value(QStringLiteral("today")).toDateTime().toString(QStringLiteral("yyyy-MM-dd")));
    return expanded;
}

// Fixes the clock so that expected dates can be written out. At 23:59 even a small shift forward
// would turn 2024-03-05 into 2024-03-06 and show up.
LibraryServices templateServices()
{
    LibraryServices services;
    services.expandTemplate = expandTestTemplate;
    services.now = [] { return QDateTime(QDate(2024, 3, 5), QTime(23, 59)); };
    return services;
}

// Saves as well as sets, so that a later hasChanges check sees only what the tested call left
// behind. The null check ends this helper, not the test.
void setReferenceSettings(Library &library, qint64 counter, const std::optional<QString> &templateText)
{
    SettingsSchema *settings = library.settingsShare();
    ASSERT_NE(settings, nullptr);
    library.moc()->performAndWait([&] {
        settings->setSReferenceCounter(counter);
        settings->setSTemplateReference(templateText);
    });
    ASSERT_TRUE(mxSaveAndHandleError(*library.moc()));
}

// Reads the live settings record on its context's terms, so it shows the current value but does
// not prove a save; the hasChanges checks do that.
qint64 storedCounter(Library &library)
{
    return library.moc()->performAndWait([&] { return library.settingsShare()->sReferenceCounter(); });
}

TEST(LibraryReferenceNumbers, TheTemplateIsExpandedWithTheCounterAndToday)
{
    test::OpenedLibrary opened(templateServices());
    Library &library = *opened.library;
    // A missing, an empty and an unreadable template all end as an empty number, so a caller
    // cannot tell them apart by the result.
    const struct {
        const char *name;
        std::optional<QString> templateText;
        const char *expected;
    } rows[] = {
        {"counter of five digits", QStringLiteral("RE-{counter:5}-X"), "RE-00041-X"},
        {"today", QStringLiteral("{today}/{counter:2}"), "2024-03-05/41"},
        {"no template", std::nullopt, ""},
        {"empty template", QString(), ""},
        {"unreadable template", QStringLiteral("unreadable"), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the counter back to 41 for each row, which keeps the rows independent.
        setReferenceSettings(library, 41, row.templateText);
        EXPECT_EQ(nextReferenceNumber(library), QLatin1String(row.expected));
        EXPECT_EQ(nextReferenceNumber(library), QLatin1String(row.expected)); // reading changes nothing
        EXPECT_EQ(storedCounter(library), 41);
    }
}

TEST(LibraryReferenceNumbers, UpdateAdvancesTheSavedCounterAndTellsObservers)
{
    test::OpenedLibrary opened(templateServices());
    Library &library = *opened.library;
    setReferenceSettings(library, 41, QStringLiteral("RE-{counter:5}-X"));
    int told = 0;
    // A connection to a bare lambda is direct, so the count is complete as soon as the update
    // returns.
    QObject::connect(&library, &Library::nextReferenceNumberChanged, [&told] { ++told; });

    // Moves the counter from 41 to 42, and the next number from RE-00041-X to RE-00042-X.
    updateNextReferenceNumber(library);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(nextReferenceNumber(library), QStringLiteral("RE-00042-X"));
    EXPECT_EQ(storedCounter(library), 42);
    // The update must save by itself; a counter that was only set would leave a pending change
    // here.
    EXPECT_FALSE(library.moc()->hasChanges());

    // At the limit the counter stays.
    setReferenceSettings(library, std::numeric_limits<qint64>::max(), QStringLiteral("{counter:2}"));
    // Recording starts after the settings are in place, so the one warning expected comes from the
    // update at the limit. One more step would overflow the signed 64-bit counter.
    test::LogRecorder log;
    updateNextReferenceNumber(library);
    EXPECT_EQ(storedCounter(library), std::numeric_limits<qint64>::max());
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#lib ")), 1);
    // Observers are told even though the counter stood still, so the signal does not mean that the
    // number changed.
    EXPECT_EQ(told, 2);
}

TEST(LibraryReferenceNumbers, WithoutSettingsEmptyAndTheUpdateStillTellsObservers)
{
    // The services can expand templates here, so the empty number comes from the missing settings
    // record, not from a missing expander.
    const std::shared_ptr<Library> library = Library::create(templateServices());
    int told = 0;
    QObject::connect(library.get(), &Library::nextReferenceNumberChanged, [&told] { ++told; });
    EXPECT_EQ(nextReferenceNumber(*library), QString());
    updateNextReferenceNumber(*library);
    EXPECT_EQ(told, 1);
}

// The numbering itself needs only a context and its settings record.
TEST(LibraryReferenceNumbers, OverAContextAloneTheCounterIsReadAdvancedAndSaved)
{
    test::TemporaryLibrary database;
    const std::shared_ptr<Context> context = database.open();
    ASSERT_TRUE(context);
    SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(context.get());
    ASSERT_NE(settings, nullptr);
    context->performAndWait([&] {
        // One below the limit leaves room for exactly one advance: the first call succeeds and the
        // second is refused.
        settings->setSReferenceCounter(std::numeric_limits<qint64>::max() - 1);
        settings->setSTemplateReference(QStringLiteral("{today}/{counter:2}"));
    });
    const QDateTime now(QDate(2024, 3, 5), QTime(8, 0));
    // All 19 digits are expected despite the width of 2 in the template.
    const QString expected = QStringLiteral("2024-03-05/") + QString::number(std::numeric_limits<qint64>::max() - 1);
    EXPECT_EQ(nextReferenceNumber(*context, settings, expandTestTemplate, now), expected);
    // An empty expander and a null settings record both give an empty number instead of failing.
    EXPECT_EQ(nextReferenceNumber(*context, settings, {}, now), QString()) << "nothing expands without a template";
    EXPECT_EQ(nextReferenceNumber(*context, nullptr, expandTestTemplate, now), QString());

    // The result says whether the counter moved. After the refusal it still holds the limit, so no
    // wrap to a negative number has happened.
    EXPECT_TRUE(advanceReferenceNumber(*context, settings));
    EXPECT_FALSE(context->hasChanges()) << "advancing saves";
    EXPECT_FALSE(advanceReferenceNumber(*context, settings)) << "the counter stays at the 64-bit limit";
    EXPECT_EQ(context->performAndWait([&] { return settings->sReferenceCounter(); }),
              std::numeric_limits<qint64>::max());
}

} // namespace
} // namespace kelvara
