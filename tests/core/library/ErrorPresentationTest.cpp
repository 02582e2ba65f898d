/*
 * Checks how errors turn into text for the user and how their alerts are queued.
 * presentableError() turns an error into a PresentableError, and the alert message, the details
 * text and the support link are built from that. mxPresentError() logs the error and hands it to
 * the shared ErrorAlertQueue, which shows it later through a presenter, from the event loop. The
 * queue and the user defaults are shared by the whole process, so a test that changes them sets
 * them back at its end.
 */
#include "core/library/ErrorPresentation.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/ExceptionBridge.h"
#include "core/library/DocumentReadError.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/Waiting.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace kelvara {
namespace {

// The codes are written out as numbers, so moving a case within the enum fails here. All kinds
// share one title as the message; the reason differs by kind and is reached through
// failureReason().
TEST(ErrorPresentation, ReadErrorsCarryTheirTextsAndRawValues)
{
    using Case = DocumentReadError::Case;
    const QString title = lc(QStringLiteral("library.error.title"));
    const QString databaseRecovery = lc(QStringLiteral("library.error.internalDatabase.recovery"));
    const struct {
        Case kind;
        int code;
        const char *reasonKey;
        QString suggestion;
    } rows[] = {
        {Case::shouldNotOpen, 0, "library.error.shouldNotOpen", QString()},
        {Case::invalidFormat, 1, "library.error.invalidFormat", QString()},
        {Case::newerVersionRequired, 2, "library.error.newerVersionRequired",
         lc(QStringLiteral("library.error.newerVersionRequired.recovery"))},
        {Case::internalDatabase, 3, "library.error.internalDatabase", databaseRecovery},
        {Case::internalDatabaseNoRepair, 4, "library.error.internalDatabaseNoRepair", databaseRecovery},
        {Case::workspaceNotCreated, 5, "library.error.workspaceNotCreated", QString()},
        {Case::encryptionMissing, 6, "library.error.encryptionMissing",
         lc(QStringLiteral("library.error.encryptionMissing.recovery"))},
    };
    for (const auto &row : rows) {
        const DocumentReadError error(row.kind);
        SCOPED_TRACE(error.what());
        EXPECT_EQ(error.failureReason(), lc(QLatin1String(row.reasonKey)));
        const PresentableError shown = presentableError(error);
        // The debug text is the type name, a dot and what(), unlike the "Error Domain=..." form
        // that a plain Error gets in the next test.
        EXPECT_EQ(shown, (PresentableError{QStringLiteral("DocumentReadError"), row.code, title, row.suggestion,
                                           QStringLiteral("DocumentReadError.") + QLatin1String(error.what())}));
    }
    // The rows compare one lookup with another lookup of the same key, so they would agree even if
    // no texts were loaded. A looked-up text that differs from its key shows that the table is
    // there.
    EXPECT_NE(databaseRecovery, QStringLiteral("library.error.internalDatabase.recovery")) << "text missing";
}

// The suggestion follows the message after a blank line, and without a suggestion nothing is
// added, not even the blank line. The details put a line with domain and code before that same
// text: code 3 with "Cannot open" and "Rebuild it." gives "Domain: DocumentReadError, Code: 3",
// then the message as the alert shows it.
TEST(ErrorPresentation, MessageAndDetailsText)
{
    const struct {
        const char *name;
        PresentableError error;
        const char *message;
        const char *details;
    } rows[] = {
        {"no suggestion", {QStringLiteral("Import"), 7, QStringLiteral("File unreadable"), QString(), QString()},
         "File unreadable", "Domain: Import, Code: 7\nFile unreadable"},
        {"suggestion", {QStringLiteral("DocumentReadError"), 3, QStringLiteral("Cannot open"), QStringLiteral("Rebuild it."), QString()},
         "Cannot open\n\nRebuild it.", "Domain: DocumentReadError, Code: 3\nCannot open\n\nRebuild it."},
        {"negative code", {QStringLiteral("files"), -2, QStringLiteral("Gone"), QString(), QString()}, "Gone",
         "Domain: files, Code: -2\nGone"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorAlertMessage(row.error), QString::fromUtf8(row.message));
        EXPECT_EQ(errorDetailsText(row.error), QString::fromUtf8(row.details));
    }
    EXPECT_EQ(presentableError(Error{QStringLiteral("files"), 2, QStringLiteral("No such file")}).debugText,
              QStringLiteral("Error Domain=files Code=2 \"No such file\""));
    // An error made from a text alone gets the domain MxThrowException and the code 1.
    EXPECT_EQ(presentableError(MxThrowException::error(QStringLiteral("Sync not available"))),
              (PresentableError{QStringLiteral("MxThrowException"), 1, QStringLiteral("Sync not available"), QString(),
                                QStringLiteral("Error Domain=MxThrowException Code=1 \"Sync not available\"")}));
}

TEST(ErrorPresentation, TheSupportLinkCarriesTheDetailsWhole)
{
    // The text is full of characters that mean something in a query: an unescaped & would start a
    // second item, = would split name from value, and +, % and the line break could change on the
    // way.
    const QString details = QStringLiteral("Domain: A&B=C, Code: 1\nx + y = 100% done ~ok_-.");
    const QUrl url = errorSupportURL(details);
    EXPECT_EQ(url.host(), QStringLiteral("kelvara.morvane.de"));
    EXPECT_EQ(url.path(), QStringLiteral("/support"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded), details);
    // A space must become %20 and not a plus sign, while ~, _, - and . stay as they are.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).endsWith(QStringLiteral("done%20~ok_-.")));

    EXPECT_EQ(errorHelpURL().toString(), QStringLiteral("https://kelvara.morvane.de/help?ref=app"));
    // The default is looked at when the link is asked for: the same call gives the help page
    // before this line and the draft page after it.
    UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
    EXPECT_EQ(errorHelpURL().toString(), QStringLiteral("https://kelvara.morvane.de/help-draft?ref=app"));
    UserDefaults::standard().remove(QStringLiteral("Beta"));
}

// Shows alerts by noting them and answering the next queued choice.
class RecordingPresenter : public ErrorAlertPresenter
{
public:
    ErrorAlertChoice runErrorAlert(const QString &message) override
    {
        shown.append(message);
        // Once false this stays false, so a single alert on another thread is still seen after
        // later ones on the main thread.
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        // The hook is emptied before it runs, so it runs for the first alert alone, even if it
        // leads to another alert from inside.
        if (whileShowing)
            std::exchange(whileShowing, nullptr)();
        // An alert without a queued answer counts as dismissed, as the fourth one below does.
        if (answers.empty())
            return ErrorAlertChoice::dismiss;
        const ErrorAlertChoice answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void openLink(const QUrl &url) override { opened.append(url); }

    QStringList shown;
    QList<QUrl> opened;
    std::deque<ErrorAlertChoice> answers;
    std::function<void()> whileShowing;
    bool onMainThread = true;
};

// The domain Test and the code 9 come back in the log lines and the support link that the next
// test expects.
PresentableError plainError(const QString &text)
{
    return presentableError(Error{QStringLiteral("Test"), 9, text});
}

TEST(ErrorPresentation, AlertsComeLaterOneAtATimeInCallOrder)
{
    const auto presenter = std::make_shared<RecordingPresenter>();
    // Help opens the help page, contact support opens a link with that alert's details, and
    // dismiss opens nothing, so three alerts leave two links.
    presenter->answers = {ErrorAlertChoice::help, ErrorAlertChoice::contactSupport, ErrorAlertChoice::dismiss};
    // An error reported while the first alert runs its modal loop waits.
    presenter->whileShowing = [&presenter] {
        mxPresentError(plainError(QStringLiteral("third")));
        // This stands in for the modal loop of a real alert, which keeps handling events. Without
        // the queue holding it back, the third alert would appear here, inside the first.
        QCoreApplication::processEvents();
        EXPECT_EQ(presenter->shown.size(), 1);
    };
    ErrorAlertQueue::shared().setPresenter(presenter);
    test::LogRecorder log;

    // Both errors come from another thread, which has ended before the main thread handles events
    // again. Nothing may be shown by then, as alerts belong to the main thread.
    std::thread([] {
        mxPresentError(plainError(QStringLiteral("first")));
        mxPresentError(plainError(QStringLiteral("second & more")));
    }).join();
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_TRUE(test::processEventsUntil([&] { return presenter->shown.size() == 3; }));
    // One more round of events, so that a surplus alert would turn up in the comparisons below.
    test::processPostedEvents();

    EXPECT_EQ(presenter->shown, (QStringList{QStringLiteral("first"), QStringLiteral("second & more"), QStringLiteral("third")}));
    EXPECT_TRUE(presenter->onMainThread);
    EXPECT_EQ(presenter->opened, (QList<QUrl>{errorHelpURL(), errorSupportURL(QStringLiteral("Domain: Test, Code: 9\nsecond & more"))}));
    // Each error logs two warnings when it is reported, first the debug text and then the details,
    // so the pairs stand in the order of the calls.
    EXPECT_EQ(log.warnings(), (QStringList{QStringLiteral("mxPresenError: Error Domain=Test Code=9 \"first\""),
                                           QStringLiteral("#library Error: Domain: Test, Code: 9\nfirst"),
                                           QStringLiteral("mxPresenError: Error Domain=Test Code=9 \"second & more\""),
                                           QStringLiteral("#library Error: Domain: Test, Code: 9\nsecond & more"),
                                           QStringLiteral("mxPresenError: Error Domain=Test Code=9 \"third\""),
                                           QStringLiteral("#library Error: Domain: Test, Code: 9\nthird")}));

    // On the main thread too, the alert comes after the call.
    mxPresentError(plainError(QStringLiteral("fourth")));
    EXPECT_EQ(presenter->shown.size(), 3);
    test::processPostedEvents();
    EXPECT_EQ(presenter->shown.size(), 4);
    // The queue outlives this test, so it must not keep the presenter.
    ErrorAlertQueue::shared().setPresenter(nullptr);
}

TEST(ErrorPresentation, WithoutPresenterTheErrorIsOnlyLogged)
{
    ErrorAlertQueue::shared().setPresenter(nullptr);
    test::LogRecorder log;
    mxPresentError(DocumentReadError(DocumentReadError::Case::invalidFormat));
    test::processPostedEvents();
    // An error without a presenter is not kept for one that is set later.
    EXPECT_EQ(ErrorAlertQueue::shared().pendingCount(), 0);
    // The text ends at the line break after the code, so it matches the start of the details and
    // leaves the localized message out of the test.
    EXPECT_EQ(log.count(MxLogLevel_warning, QStringLiteral("#library Error: Domain: DocumentReadError, Code: 1\n")), 1);
}

} // namespace
} // namespace kelvara
