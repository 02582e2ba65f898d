// The desktop's search asks the running program over the session bus, as
// GNOME Shell and KRunner do (gdbus stands in for them), a picked document
// is shown (also from Library Settings), and scripts find and sum the
// documents of the library.
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "support/dbus/FakeNotificationServer.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::ProgramHome;

// This id appears in three places that must agree: the setting that enables the search, the log
// line of the full pass, and the front of each result id, as in "0workspace0000000000000001/doc1".
const QString kWorkspace = u"0workspace0000000000000001"_s;

// The expected answers below rest on these values. Two documents share the contact c1, EUR adds up
// to 120.00 + 12.50 = 132.50, USD stands alone with 100.00, and the dates set the order of
// results. A changed row shifts the counts, sums and selected rows checked later.
void searchableDocuments(Context &moc)
{
    ContactSchema::mxCreateRecord(&moc, u"c1"_s, u"ACME GmbH"_s);
    const struct
    {
        const char *uid, *title, *gross, *currency, *contact;
        qint64 date;
    } documents[] = {
        {"doc1", "Hotel Müller", "120.00", "EUR", "", 20260310},
        {"doc2", "Bakery", "12.50", "EUR", "c1", 20260311},
        {"doc3", "Flight", "100.00", "USD", "c1", 20260312},
        {"doc4", "Taxi", "", "EUR", "", 20260301}, // no gross: found, never summed
    };
    for (const auto &d : documents) {
        // Titles go through fromUtf8 because "Müller" holds a character outside ASCII; the other
        // columns are plain ASCII, so fromLatin1 is enough for them.
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, QString::fromLatin1(d.uid),
                                                                  QString::fromUtf8(d.title));
        // Tests the first character: an empty text leaves the gross unset, which is not the same
        // as an amount of zero. The sums rely on this to report the taxi as left out.
        if (*d.gross)
            document->setGross(Decimal::fromString(QString::fromLatin1(d.gross)));
        document->setCurrencyCode(QString::fromLatin1(d.currency));
        document->setDate(d.date);
        if (*d.contact)
            document->setContact(QString::fromLatin1(d.contact));
    }
}

// gdbus as the desktop's search calls the program; its printed answer.
QString gdbusCall(const ProgramHome &home, const QString &method, const QStringList &arguments)
{
    // The arguments follow the method name, each in the text form gdbus reads, so callers write
    // string lists as "['hotel', 'zebra']" and get their answers back in the same notation.
    const ProgramHome::Run run = home.runProgram(
        u"gdbus"_s, QStringList{u"call"_s, u"--session"_s, u"--dest"_s, u"de.morvane.Kelvara"_s, u"--object-path"_s,
                                u"/de/morvane/Kelvara"_s, u"--method"_s, method}
                        + arguments);
    // A function that returns a value cannot use ASSERT, so a failed call is recorded here and the
    // output still goes back to the caller.
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run.output;
}

TEST(DesktopSearchProgram, TheDesktopsSearchFindsAndOpensDocuments)
{
    if (!test::FakeNotificationServer::sessionBusAvailable())
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    test::ProgramOpening opening(QSize(1600, 1000), {u"gdbus"_s, u"tesseract"_s});
    // Set before start, so that the program finds the workspace enabled when it comes up.
    opening.home.setDefault(u"SpotlightEnabledWorkspaces"_s, QStringList{kWorkspace});
    auto [display, package, home, window] = opening.start(4, QString(), searchableDocuments);
    if (window.isEmpty())
        return;
    // The searches wait for the full pass; asked earlier, they could meet an index that does not
    // hold all four documents yet.
    ASSERT_TRUE(home.waitForLogLine(u"#spotlight full pass done, 4 records in "_s + kWorkspace))
        << home.logText().toStdString();

    // GNOME Shell: with and without the diacritic, several words narrowing.
    const QString doc1 = kWorkspace + u"/doc1"_s;
    // The third pair shows that the start of a word is enough, that case does not matter, and that
    // both words have to match. The expected text is how gdbus prints a tuple holding one list of
    // strings.
    for (const QString &terms : {u"['muller']"_s, u"['Müller']"_s, u"['hot', 'MÜL']"_s}) {
        SCOPED_TRACE(terms.toStdString());
        EXPECT_EQ(gdbusCall(home, u"org.gnome.Shell.SearchProvider2.GetInitialResultSet"_s, {terms}),
                  u"(['%1'],)\n"_s.arg(doc1));
    }
    // "hotel" alone would keep doc1, but "zebra" matches nothing, so the narrowed result is empty.
    // gdbus writes the type "@as" before an empty list because its elements cannot show it.
    EXPECT_EQ(gdbusCall(home, u"org.gnome.Shell.SearchProvider2.GetSubsearchResultSet"_s,
                        {u"['%1']"_s.arg(doc1), u"['hotel', 'zebra']"_s}),
              u"(@as [],)\n"_s);
    const QString metas =
        gdbusCall(home, u"org.gnome.Shell.SearchProvider2.GetResultMetas"_s, {u"['%1']"_s.arg(doc1)});
    EXPECT_TRUE(metas.contains(u"'name': <'Hotel Müller'>"_s)) << metas.toStdString();
    EXPECT_TRUE(metas.contains(u"120"_s)) << metas.toStdString(); // the amount in the description

    // KRunner.
    const QString matches = gdbusCall(home, u"org.kde.krunner1.Match"_s, {u"bakery"_s});
    EXPECT_TRUE(matches.contains(u"'%1/doc2', 'Bakery'"_s.arg(kWorkspace))) << matches.toStdString();

    // Hostile searches over the bus: each is answered, or refused with its
    // reason, at once; none holds the program.
    const QString tooLong = u"The search is too long: Kelvara searches for at most 32 words and 1000 characters."_s;
    // One unbroken word of 1,048,576 characters, so the limit on characters is what refuses it,
    // not the limit on words.
    const QString megabyte(1024 * 1024, u'a');
    QStringList manyTerms;
    for (int i = 0; i < 5000; ++i)
        manyTerms.append(u"ab"_s);
    // Builds searches on both sides of the word limit: 32 words are answered and 33 refused. At
    // six characters a word with its space, 33 words stay near 200 characters, far below 1000, so
    // only the word count decides.
    const auto hotels = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(u"hotel"_s);
        return list;
    };
    QStringList manyIds;
    for (int i = 0; i < 10000; ++i)
        manyIds.append(kWorkspace + u"/missing"_s + QString::number(i));
    // The one id that exists comes last, after 10,000 unknown ones, so its title in the answer
    // shows that the whole list was worked through and that unknown ids do not make the call fail.
    manyIds.append(doc1);
    const QString gnome = u"org.gnome.Shell.SearchProvider2"_s;
    const QString krunner = u"org.kde.krunner1"_s;
    const QString scripting = u"de.morvane.Kelvara.Scripting"_s;
    // Each row is one call. A row has either an error, compared in full, or an answer, looked for
    // within the reply. The outer braces of arguments are the call's argument list, so a list of
    // words stands as a single argument inside them. The row of 768 KiB repeats the six characters
    // of "hotel " 131,072 times.
    const struct {
        const char *name;
        QString interface, method;
        QVariantList arguments;
        QString error;  // the refusal's text; empty: answered
        QString answer; // a text the answer holds
    } hostile[] = {
        {"a NUL inside a word (the bus ends the text there)", gnome, u"GetInitialResultSet"_s,
         {QStringList{u"mul\0ler"_s}}, {}, doc1},
        {"a word of 1 MiB", gnome, u"GetInitialResultSet"_s, {QStringList{megabyte}}, tooLong, {}},
        {"768 KiB of words", gnome, u"GetSubsearchResultSet"_s,
         {QStringList{doc1}, QString(u"hotel "_s).repeated(768 * 1024 / 6).split(u' ')}, tooLong, {}},
        {"5000 words", gnome, u"GetInitialResultSet"_s, {manyTerms}, tooLong, {}},
        {"33 words", gnome, u"GetInitialResultSet"_s, {hotels(33)}, tooLong, {}},
        {"32 words", gnome, u"GetInitialResultSet"_s, {hotels(32)}, {}, doc1},
        {"metas of 10,001 ids", gnome, u"GetResultMetas"_s, {manyIds}, {}, u"Hotel Müller"_s},
        {"a KRunner query of 1 MiB", krunner, u"Match"_s, {megabyte}, tooLong, {}},
        {"a contact of 1 MiB", scripting, u"Find"_s, {QVariantMap{{u"contact"_s, megabyte}}},
         u"Too long: contact (at most 1000 characters)"_s, {}},
        {"a contact with a NUL", scripting, u"Find"_s, {QVariantMap{{u"contact"_s, u"acme\0x"_s}}}, {},
         u"2 receipts."_s},
    };
    // These calls go over Qt's own bus connection rather than gdbus, since a command-line argument
    // cannot carry a NUL and the system limits its length well below 1 MiB.
    QDBusConnection desktop = QDBusConnection::sessionBus();
    for (const auto &c : hostile) {
        SCOPED_TRACE(c.name);
        QDBusMessage call = QDBusMessage::createMethodCall(u"de.morvane.Kelvara"_s, u"/de/morvane/Kelvara"_s,
                                                           c.interface, c.method);
        call.setArguments(c.arguments);
        // Waits up to a minute. A call that runs out of time comes back as an error message too,
        // so refusals are told apart by their text and not by the type alone.
        const QDBusMessage reply = desktop.call(call, QDBus::Block, 60000);
        if (!c.error.isEmpty()) {
            ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(reply.errorMessage(), c.error);
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The answer's texts: result ids, the names of metas, a script's reply.
        QStringList answered;
        for (const QVariant &argument : reply.arguments()) {
            // Qt hands over nested types, such as the list of maps from GetResultMetas, still
            // packed in a QDBusArgument; they have to be unpacked with qdbus_cast. Strings and
            // string lists arrive as ordinary variants.
            if (argument.canConvert<QDBusArgument>()) {
                for (const QVariantMap &meta : qdbus_cast<QList<QVariantMap>>(argument.value<QDBusArgument>()))
                    answered.append(meta.value(u"name"_s).toString());
            } else {
                answered.append(argument.toStringList().isEmpty() ? QStringList{argument.toString()}
                                                                  : argument.toStringList());
            }
        }
        // Only the first 2000 characters go into the failure message, as a reply can be very long.
        EXPECT_TRUE(answered.join(u'|').contains(c.answer)) << answered.join(u'|').left(2000).toStdString();
    }

    // Picking a result brings the document forward, selected (the list
    // shows the newest, the flight, first).
    gdbusCall(home, u"org.gnome.Shell.SearchProvider2.ActivateResult"_s,
              {u"%1/doc1"_s.arg(kWorkspace), u"['muller']"_s, u"0"_s});
    ASSERT_TRUE(home.waitForLogLine(u"#spotlight opening document doc1"_s)) << home.logText().toStdString();
    // The list's third row, the hotel, shows the selection's colour: down a
    // line through the list, between the rows' titles and amounts, the
    // band of the selection begins more than two rows below the list's top.
    const QString shot = u"program-desktop-search-activated-hotel"_s;
    // Measures the blue band in one column of pixels. With rows 60 pixels high, a selected third
    // row starts 120 pixels below the top, more than the required 90; a selected second row starts
    // at 60 and fails. Without a complete band the result is false, and waitUntil takes another
    // photograph.
    const auto thirdRowSelected = [&] {
        if (!display.photograph(shot))
            return false;
        const QImage image(test::testImagesFolder() + u'/' + shot + u".png"_s);
        // In a picture 1600 by 1000 pixels this is column 480, read downwards from row 100, which
        // leaves out the upper tenth of the window.
        const int x = image.width() * 30 / 100;
        int top = -1, bandStart = -1, bandEnd = -1;
        for (int y = image.height() / 10; y < image.height() && bandEnd < 0; ++y) {
            const QColor c = image.pixelColor(x, y);
            // A pixel cannot count as both: white needs red above 245, so blue exceeds it by 9 at
            // most, while the selection needs more than 60.
            const bool white = c.red() > 245 && c.green() > 245 && c.blue() > 245;
            const bool blue = c.blue() > c.red() + 60;
            // Blue counts as the list's top as well, so a selected first row gives a distance of 0
            // instead of a top found below it.
            if (top < 0 && (white || blue))
                top = y;
            if (top >= 0 && bandStart < 0 && blue)
                bandStart = y;
            if (bandStart >= 0 && !blue)
                bandEnd = y;
        }
        return bandEnd > bandStart && bandStart - top > 3 * (bandEnd - bandStart) / 2;
    };
    // Polls because the log line can appear before the window is repainted.
    EXPECT_TRUE(test::waitUntil(thirdRowSelected, 20000));

    // Picked while Library Settings show, a document is shown all the same:
    // the list of all documents comes back with the bakery selected, whose
    // amount the inspector (the window's right-hand third) shows.
    QList<test::Word> words;
    std::optional<test::Word> settingsNode;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"program-desktop-search-sidebar"_s);
        settingsNode = test::findWord(words, u"Settings"_s);
        // The word may also stand elsewhere in the window; only one in the left 400 pixels is
        // accepted as the sidebar's entry.
        return settingsNode && settingsNode->box.x() < 400;
    })) << test::describe(words).toStdString();
    display.xdotool({u"mousemove"_s, QString::number(settingsNode->box.center().x()),
                     QString::number(settingsNode->box.center().y())});
    display.xdotool({u"click"_s, u"1"_s});
    ASSERT_TRUE(home.waitForLogLine(u"#mainvc doShowViewController <MVTreeObject: uid=settings>"_s))
        << home.logText().toStdString();
    // Counts the lines instead of waiting for one, since the list of all documents may have been
    // logged before and an old line would satisfy waitForLogLine at once.
    const auto listsShown = [&] { return home.logText().count(u"#mainvc doShowViewController <MVTreeObject: uid=all>"_s); };
    // Taken before the result is activated; read afterwards, the count could already include the
    // new line and the wait would never end in success.
    const qsizetype listsBefore = listsShown();
    gdbusCall(home, u"org.gnome.Shell.SearchProvider2.ActivateResult"_s,
              {u"%1/doc2"_s.arg(kWorkspace), u"['bakery']"_s, u"0"_s});
    ASSERT_TRUE(home.waitForLogLine(u"#spotlight opening document doc2"_s)) << home.logText().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return listsShown() > listsBefore; })) << home.logText().toStdString();
    EXPECT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"program-desktop-search-activated-from-settings"_s);
        const std::optional<test::Word> amount = test::findWord(words, u"12.50"_s, 1000);
        return amount.has_value();
    })) << test::describe(words).toStdString();
    // An id whose document does not exist: the call itself still succeeds, as gdbusCall expects
    // exit code 0, and the program reports the miss in its log.
    gdbusCall(home, u"org.kde.krunner1.Run"_s, {u"%1/gone"_s.arg(kWorkspace), u""_s});
    ASSERT_TRUE(home.waitForLogLine(u"The document was not found in the open library."_s))
        << home.logText().toStdString();

    // Scripts: find and sum on the command line and on the bus.
    const ProgramHome::Run found = home.run({u"--script"_s, u"find"_s, u"--contact"_s, u"acme"_s});
    ASSERT_EQ(found.exitCode, 0) << found.errors.toStdString();
    // The command prints its reply as JSON, with the sentence for people under "dialog" and the
    // data beside it.
    const QVariantMap findReply = QJsonDocument::fromJson(found.output.toUtf8()).toVariant().toMap();
    EXPECT_EQ(findReply.value(u"dialog"_s).toString(), u"2 receipts."_s);
    QStringList uids;
    for (const QVariant &document : findReply.value(u"documents"_s).toList())
        uids.append(document.toMap().value(u"uid"_s).toString());
    // The flight of 12 March comes before the bakery of 11 March. The extra parentheses keep the
    // macro from splitting the list at its comma.
    EXPECT_EQ(uids, (QStringList{u"doc3"_s, u"doc2"_s})); // the newest first

    // The first day is included: the hotel of 10 March counts, while the taxi of 1 March falls
    // outside. That leaves three documents in two currencies.
    const ProgramHome::Run summed = home.run({u"--script"_s, u"sum"_s, u"--from"_s, u"2026-03-10"_s});
    ASSERT_EQ(summed.exitCode, 0) << summed.errors.toStdString();
    const QVariantMap sumReply = QJsonDocument::fromJson(summed.output.toUtf8()).toVariant().toMap();
    EXPECT_EQ(sumReply.value(u"count"_s).toInt(), 3);
    EXPECT_EQ(sumReply.value(u"currency"_s).toString(), u"EUR"_s);
    // Only the EUR documents make up this amount, 120.00 + 12.50, written without the trailing
    // zero. Currencies are not added together; the flight's 100 USD has its own entry in totals.
    EXPECT_EQ(sumReply.value(u"amount"_s).toString(), u"132.5"_s);
    const QVariantList totals = sumReply.value(u"totals"_s).toList();
    // Has to stop the test when it fails, because the next lines read the second entry.
    ASSERT_EQ(totals.size(), 2);
    EXPECT_EQ(totals[1].toMap().value(u"currency"_s).toString(), u"USD"_s);
    EXPECT_EQ(totals[1].toMap().value(u"amount"_s).toString(), u"100"_s);
    EXPECT_TRUE(sumReply.value(u"dialog"_s).toString().startsWith(u"3 receipts, "_s));
    // The count is present even when it is zero, whereas the reason is absent; a missing key would
    // give an invalid variant, which does not equal 0.
    EXPECT_EQ(sumReply.value(u"leftOut"_s), QVariant(0));
    EXPECT_FALSE(sumReply.contains(u"leftOutReason"_s));

    // The last day is included as well, so the hotel of 10 March makes up the whole sum of 120.
    const QString overBus = gdbusCall(home, u"de.morvane.Kelvara.Scripting.Sum"_s,
                                      {u"{'to': <'2026-03-10'>}"_s});
    // gdbus prints the JSON as a quoted string, and whether its inner quotes are escaped depends
    // on the quotes it puts around it, so both spellings are accepted.
    EXPECT_TRUE(overBus.contains(u"\\\"amount\\\":\\\"120\\\""_s) || overBus.contains(u"\"amount\":\"120\""_s))
        << overBus.toStdString();
    // Up to 10 March the taxi matches too; without a gross it is left out,
    // and the answer says so.
    EXPECT_TRUE(overBus.contains(u"\\\"leftOut\\\":1"_s) || overBus.contains(u"\"leftOut\":1"_s))
        << overBus.toStdString();
    // The reason comes twice: as a fixed word for scripts and as a sentence for people.
    EXPECT_TRUE(overBus.contains(u"noGrossAmount"_s)) << overBus.toStdString();
    EXPECT_TRUE(overBus.contains(u"1 matching receipt without a gross amount was left out."_s)) << overBus.toStdString();

    // The desktop entry's shortcuts answer with a notification.
    test::FakeNotificationServer notifications;
    // The server has to hold its name on the bus before the action runs, or the notification would
    // not reach it.
    ASSERT_TRUE(notifications.registered);
    gdbusCall(home, u"org.freedesktop.Application.ActivateAction"_s, {u"sum-receipts"_s, u"[]"_s, u"{}"_s});
    // The server lives in this test's own process, so it receives the notification only while the
    // test processes events.
    ASSERT_TRUE(test::processEventsUntil([&] { return !notifications.calls.isEmpty(); }));
    EXPECT_EQ(notifications.calls.front().summary, u"Sum Receipts"_s);
    // The shortcut gives no dates, so all four documents match: three are summed, and the taxi is
    // the one named as left out.
    EXPECT_TRUE(notifications.calls.front().body.startsWith(u"3 receipts, "_s))
        << notifications.calls.front().body.toStdString();
    EXPECT_TRUE(notifications.calls.front().body.endsWith(u". 1 matching receipt without a gross amount was left out."_s))
        << notifications.calls.front().body.toStdString();

    // The program has to end first; the same command that found documents above now has no running
    // program to ask and must fail with a message.
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    // Without a running program there is no library to search.
    const ProgramHome::Run none = home.run({u"--script"_s, u"find"_s});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.errors.startsWith(u"Open a library in Kelvara first"_s)) << none.errors.toStdString();
}

} // namespace
} // namespace kelvara
