/*
 * Checks what the support form is filled with and when an open form may be replaced. Most checks
 * go through makeConfig(), which describes a form with its links, buttons and attachments without
 * showing it; the crash and link tests also open a form and look at it through the presenter. The
 * content depends on state outside the form object: the queue of documents, the crash outbox, the
 * user defaults and the slot of the current library. The order of steps within a test therefore
 * matters, since one call can use up what an earlier step put there.
 */
#include "app/AppSupportForm.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/text/Localization.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/support/VavManager.h"
#include "gui/support/SupportFormPresenter.h"

#include "support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::writeFile;


// Joins title and icon with a slash, as in Logs/doc.text, so that one comparison covers the texts,
// the icons and the order of the buttons.
QStringList titles(const SupportFormConfig &config)
{
    QStringList list;
    for (const SupportAttachmentAction &action : config.attachmentActions)
        list.append(action.title + u'/' + action.icon);
    return list;
}

// Keeps the order of the attachments, so a comparison with a list checks their sequence too.
QStringList names(const QList<SupportAttachment> &attachments)
{
    QStringList list;
    for (const SupportAttachment &attachment : attachments)
        list.append(attachment.filename);
    return list;
}

// Three configurations in a row: with an empty queue, with three queued documents and with the
// queue used up. The buttons go from three to four and back to three.
TEST(AppSupportForm, QueuedDocumentsAddAButtonToTheNextFormOnly)
{
    VavManager manager;
    AppSupportForm form(manager);
    const QStringList three{QStringLiteral("Logs/doc.text"), QStringLiteral("Screenshot/camera"),
                            QStringLiteral("Library/archivebox")};
    SupportFormConfig config = form.makeConfig(QString(), QString(), QStringLiteral("support"), false, std::nullopt);
    EXPECT_EQ(titles(config), three);
    EXPECT_EQ(config.endpointURL, QUrl(QStringLiteral("mailto:support@kelvara.morvane.de")));
    EXPECT_EQ(config.project, QStringLiteral("Kelvara"));
    EXPECT_EQ(config.helpURL, std::optional<QUrl>(QUrl(QStringLiteral("https://kelvara.morvane.de/help?ref=app"))));
    EXPECT_FALSE(config.metadata.contains(QStringLiteral("Library")));
    EXPECT_TRUE(config.metadata.contains(QStringLiteral("Update Statistics Link")));
    // The last button is Library, and its provider has to cope with an empty slot by returning an
    // empty list.
    EXPECT_TRUE(config.attachmentActions.last().provider().isEmpty()); // no library open

    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("a.pdf")), "a");
    writeFile(folder.filePath(QStringLiteral("b.png")), "b");
    // Writing through the returned reference replaces the shared queue. The order is b, gone, a,
    // and gone.pdf was never made: the missing file has to drop out while the others keep the
    // queue's order instead of being sorted.
    AppSupportForm::pendingSupportDocumentURLs() = {QUrl::fromLocalFile(folder.filePath(QStringLiteral("b.png"))),
                                                    QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.pdf"))),
                                                    QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.pdf")))};
    config = form.makeConfig(QString(), QString(), QStringLiteral("support"), false, std::nullopt);
    // An assertion, because at(2) below must not be reached with a shorter list.
    ASSERT_EQ(config.attachmentActions.size(), 4);
    EXPECT_EQ(titles(config).at(2), QStringLiteral("Documents/doc.on.doc"));
    const QList<SupportAttachment> documents = config.attachmentActions.at(2).provider();
    EXPECT_EQ(names(documents), (QStringList{QStringLiteral("b.png"), QStringLiteral("a.pdf")}));
    EXPECT_EQ(documents.first().mimeType, QStringLiteral("image/png"));
    // Looked at after both makeConfig() and the provider have run, so the test doesn't settle
    // which of the two empties the queue.
    EXPECT_TRUE(AppSupportForm::pendingSupportDocumentURLs().isEmpty());
    EXPECT_EQ(titles(form.makeConfig(QString(), QString(), QStringLiteral("support"), false, std::nullopt)), three);
}

TEST(AppSupportForm, AfterACrashTheHintAsksWhatHappenedAndTheReportsGoAlong)
{
    VavManager manager;
    CrashReportEvent event;
    event.eventId = QStringLiteral("0123456789abcdef0123456789abcdef");
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.message = QStringLiteral("boom");
    // Written to the default folder, because that is where the form has to find the report without
    // being told.
    const Result<QString> report = CrashReportOutbox(CrashReportOutbox::defaultFolder()).write(event);
    ASSERT_TRUE(report.ok());
    const QString reportName = QFileInfo(report.value()).fileName();

    AppSupportForm form(manager);
    form.doShowSupportFormAfterCrash();
    SupportFormView *view = form.presenter().form();
    ASSERT_NE(view, nullptr);
    // The label is found by its object name, and findChild() gives null when none matches, so
    // renaming the label breaks this line.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("messageHintText"))->text(), lc(QStringLiteral("support.feedbackError")));
    EXPECT_TRUE(view->messageField()->toPlainText().isEmpty());
    EXPECT_TRUE(names(view->attachments()).contains(reportName));

    SupportFormConfig config = form.makeConfig(QString(), QString(), QStringLiteral("crash"), false, std::nullopt);
    EXPECT_EQ(config.category, QStringLiteral("crash"));
    const auto sent = std::find_if(config.preAttachments.cbegin(), config.preAttachments.cend(),
                                   [&](const SupportAttachment &a) { return a.filename == reportName; });
    // Must stop the test on a miss, since the end iterator can't be dereferenced below.
    ASSERT_NE(sent, config.preAttachments.cend());
    EXPECT_EQ(sent->mimeType, QStringLiteral("application/json"));
    // The callback is called by hand with the list of what went out, in place of a real sending.
    // The outbox has to be empty afterwards, so a report left there by another test would fail the
    // check as well.
    config.didSend({*sent});
    EXPECT_TRUE(CrashReportOutbox(CrashReportOutbox::defaultFolder()).reportFiles().isEmpty());
    form.presenter().close();
}

TEST(AppSupportForm, PreferencesWhenAskedOrInABetaBuildAndTheOpenLibrarysExcerpt)
{
    VavManager manager;
    AppSupportForm form(manager);
    // Builds a new configuration on each call, so a default changed between two calls takes
    // effect.
    const auto preferencesAttached = [&](bool asked) {
        return names(form.makeConfig(QString(), QString(), QStringLiteral("support"), asked, QStringLiteral("T1"))
                         .preAttachments)
            .contains(QStringLiteral("Preferences.plist"));
    };
    EXPECT_FALSE(preferencesAttached(false));
    EXPECT_TRUE(preferencesAttached(true));
    // Set only after the unasked case was seen to attach nothing: with Beta on, the preferences go
    // along either way. The same default turns the help link from help into help-draft.
    UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
    EXPECT_TRUE(preferencesAttached(false));
    EXPECT_EQ(form.makeConfig(QString(), QString(), QStringLiteral("support"), false, std::nullopt).helpURL,
              std::optional<QUrl>(QUrl(QStringLiteral("https://kelvara.morvane.de/help-draft?ref=app"))));

    QTemporaryDir folder;
    const QString package = folder.filePath(QStringLiteral("Books.kelvara-space"));
    writeFile(package + QStringLiteral("/info.json"), "{}");
    const std::shared_ptr<Library> library = Library::create();
    library->attachPackage(QUrl::fromLocalFile(package), nullptr, nullptr);
    // collectLibraryAttachment() takes no library and finds it through this slot, so the
    // assignment has to come first.
    CurrentLibrarySlot::assign(library);
    const std::optional<SupportAttachment> zip = AppSupportForm::collectLibraryAttachment();
    const QMap<QString, QString> metadata = form.supportFormMetadata();
    // Cleared before the first check on the results, so a failing assertion can't leave this
    // library in the slot for later tests.
    CurrentLibrarySlot::clear();
    ASSERT_TRUE(zip.has_value());
    EXPECT_EQ(zip->filename, QStringLiteral("library.zip"));
    EXPECT_EQ(zip->mimeType, QStringLiteral("application/zip"));
    // A zip file with entries begins with the letters PK, so this looks at the data itself and not
    // just at the name and type.
    EXPECT_TRUE(zip->data.startsWith("PK"));
    // The excerpt (salt and verify value included) is not left on disk.
    EXPECT_EQ(QDir(PrivateTemporaryFolder::shared().path().value())
                  .entryList({QStringLiteral("*.zip")}, QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList());
    EXPECT_TRUE(metadata.contains(QStringLiteral("Library")));
}

// The support link comes from web pages and other programs: it never takes
// away a form the user is writing in.
TEST(AppSupportForm, ASupportLinkKeepsTheFormTheUserIsWritingIn)
{
    VavManager manager;
    AppSupportForm form(manager);
    ASSERT_TRUE(form.showSupportFormForLink(QStringLiteral("first"), false, QStringLiteral("T1")));
    ASSERT_TRUE(form.showSupportFormForLink(QStringLiteral("second"), false, QStringLiteral("T2"))); // untouched: replaced
    // A QPointer turns null when its window is destroyed, so the later comparison also catches a
    // window that was closed and made anew at the same address.
    const QPointer<QWidget> window = form.presenter().window();
    form.presenter().form()->messageField()->setPlainText(QStringLiteral("half a sentence"));
    form.presenter().form()->addAttachments({SupportAttachment::make(QStringLiteral("mine.txt"), "mine")});

    // This link passes true as its second argument, unlike the two before it, and is turned down
    // all the same. The false tells the caller so, and both the text and the attachment have to
    // stay.
    EXPECT_FALSE(form.showSupportFormForLink(QStringLiteral("third"), true, QStringLiteral("T3")));
    EXPECT_EQ(form.presenter().window(), window);
    EXPECT_EQ(form.presenter().form()->messageField()->toPlainText(), QStringLiteral("half a sentence"));
    EXPECT_TRUE(names(form.presenter().form()->attachments()).contains(QStringLiteral("mine.txt")));
}

} // namespace
} // namespace kelvara
