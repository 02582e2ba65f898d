/*
 * Checks the path of an error from mxPresentError through the shared queue to an alert, and from
 * the alert's buttons to a web page. Errors are posted from another thread and shown one after the
 * other once this thread processes events. NextAlertEnder records what each alert showed and
 * presses a button, while LinkCatcher receives the links that would otherwise open in a browser.
 */
#include "gui/library/ErrorAlertView.h"

#include "core/foundation/text/Localization.h"
#include "core/library/DocumentReadError.h"
#include "support/Printers.h"
#include "support/Waiting.h"
#include "support/gui/AlertEnder.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <thread>

namespace kelvara {
namespace {

// Takes the web links in place of the desktop's browser.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    // Qt calls the slot by this name, so the string and the slot must change together. The handler
    // applies to the whole process until the destructor removes it.
    LinkCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~LinkCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// Ends the alert with a button, after saving a picture of it.
std::function<void(MVAlert &)> pictureThenClick(const QString &button, const QString &pictureName)
{
    // The strings are captured by value because the function runs later, when an alert appears.
    // The picture is taken first, since the click ends the alert.
    return [button, pictureName](MVAlert &alert) {
        const QString folder = QStringLiteral(KELVARA_TEST_IMAGES_DIR);
        QDir().mkpath(folder);
        alert.grab().save(folder + u'/' + pictureName);
        test::clickButton(button)(alert);
    };
}

TEST(ErrorAlertView, ShowsErrorsInOrderAndOpensTheChosenPage)
{
    ErrorAlertView::install();
    LinkCatcher links;
    const QString help = lc(QStringLiteral("error.alert.help"));
    const QString support = lc(QStringLiteral("error.alert.contact_support"));

    test::NextAlertEnder first(pictureThenClick(support, QStringLiteral("error-alert.png")));
    // Joining before events are processed puts both errors in the queue, in this order, before
    // this thread can show either.
    std::thread([] {
        mxPresentError(DocumentReadError(DocumentReadError::Case::internalDatabase));
        mxPresentError(Error{QStringLiteral("Import"), 4, QStringLiteral("a & b = c + d")});
    }).join();
    ASSERT_TRUE(test::processEventsUntil([&] { return links.opened.size() == 1; }));

    const DocumentReadError readError(DocumentReadError::Case::internalDatabase);
    // The suggestion is dereferenced unchecked, so the chosen case must be one that has a recovery
    // suggestion.
    const QString message = readError.errorDescription() + QStringLiteral("\n\n") + *readError.recoverySuggestion();
    ASSERT_TRUE(first.shown);
    EXPECT_EQ(first.shown->text, lc(QStringLiteral("error.alert.title")));
    EXPECT_EQ(first.shown->informativeText, message);
    EXPECT_EQ(first.shown->buttonTitles, (QStringList{QStringLiteral("OK"), help, support}));
    EXPECT_EQ(first.shown->icon, QMessageBox::Critical);
    // Full decoding undoes the percent encoding, so line breaks and spaces in the message compare
    // as plain text.
    EXPECT_EQ(QUrlQuery(links.opened.at(0)).queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded),
              QStringLiteral("Domain: DocumentReadError, Code: 3\n") + message);

    // Nothing is presented here: this alert is for the second error, which waited in the queue
    // behind the first.
    test::NextAlertEnder second(test::clickButton(help));
    ASSERT_TRUE(test::processEventsUntil([&] { return links.opened.size() == 2; }));
    ASSERT_TRUE(second.shown);
    EXPECT_EQ(second.shown->informativeText, QStringLiteral("a & b = c + d"));
    EXPECT_EQ(links.opened.at(1), QUrl(QStringLiteral("https://kelvara.morvane.de/help?ref=app")));

    test::NextAlertEnder third(test::clickButton(QStringLiteral("OK")));
    mxPresentError(Error{QStringLiteral("Import"), 5, QStringLiteral("dismissed")});
    ASSERT_TRUE(test::processEventsUntil([&] { return third.shown.has_value(); }));
    // Lets a link opened late still arrive, so the unchanged count of two shows that OK opens no
    // page.
    test::processPostedEvents();
    EXPECT_EQ(links.opened.size(), 2);
    // The queue is shared by the whole process, so the presenter must not stay behind for later
    // tests.
    ErrorAlertQueue::shared().setPresenter(nullptr);
}

} // namespace
} // namespace kelvara

#include "ErrorAlertViewTest.moc"
