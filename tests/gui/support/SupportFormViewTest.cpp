#include "gui/support/SupportFormView.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/StandInProgram.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvara {
namespace {

using test::readFile;
using test::writeFile;

// Keeps the list order, so one comparison checks which attachments are there, their order and
// their count.
QStringList names(const QList<SupportAttachment> &attachments)
{
    QStringList list;
    for (const SupportAttachment &attachment : attachments)
        list.append(attachment.filename);
    return list;
}


// The callbacks given to a form capture the fixture by pointer and write into its members, so a
// form must not outlive the fixture. Forms are therefore locals of the test bodies.
class SupportForm : public ::testing::Test
{
protected:
    // Gives a fresh copy at each call, which a test then changes in the one or two fields it is
    // about.
    SupportFormConfig config()
    {
        SupportFormConfig c;
        c.endpointURL = QUrl(QStringLiteral("mailto:support@kelvara.morvane.de"));
        c.project = QStringLiteral("Kelvara");
        c.category = QStringLiteral("support");
        c.initialBody = QStringLiteral("Configured body");
        c.metadata = {{QStringLiteral("App Version"), QStringLiteral("1.0 (7)")}};
        // This attachment is there from the start, so it comes first in the attachment lists the
        // tests expect.
        c.preAttachments = {SupportAttachment::make(QStringLiteral("kelvara.log"), "log lines")};
        c.helpURL = QUrl(QStringLiteral("https://kelvara.morvane.de/help?ref=app"));
        // Runs when the form reports a send as done; until then `sent` stays empty.
        c.didSend = [this](const QList<SupportAttachment> &attachments) { sent = names(attachments); };
        return c;
    }

    // A form whose sends wait for the test to answer them.
    std::unique_ptr<SupportFormView> makeForm(SupportFormConfig c)
    {
        SupportFormView::Environment environment;
        environment.defaults = &defaults;
        // Stores the completion callback instead of calling it, which keeps the form in its
        // sending state. A second send replaces the stored callback, so `answer` belongs to the
        // latest request.
        environment.send = [this](const SupportRequest &request, QObject *, std::function<void(const Result<void> &)> done) {
            requests.append(request);
            answer = std::move(done);
        };
        // Both choosers read the fixture when they are called, so a test may set the choice after
        // the form is made.
        environment.chooseFiles = [this] { return chosenFiles; };
        environment.chooseFolder = [this] { return chosenFolder; };
        // Reports success without starting a viewer; the recorded URL tells where the form wrote
        // the file.
        environment.openFile = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        auto form = std::make_unique<SupportFormView>(std::move(c), [this] { ++dismissed; }, environment);
        // The form is written to test images, whose layout depends on this size.
        form->resize(520, 560);
        form->show();
        return form;
    }

    // Must be declared before `defaults`, whose initializer asks this folder for the path of its
    // file. Members are destroyed in reverse order, so the folder also goes after the defaults.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("kelvara.conf"))};
    QList<SupportRequest> requests;
    // Empty until the first send. Calling it before then would throw, so tests check the number of
    // requests first.
    std::function<void(const Result<void> &)> answer;
    QStringList chosenFiles;
    QString chosenFolder;
    QList<QUrl> opened;
    QStringList sent;
    int dismissed = 0;
};

TEST_F(SupportForm, SavedTextsWinOverTheConfiguredOnesAndDecideWhetherItCanBeSent)
{
    SupportFormConfig c = config();
    c.initialEmail = QStringLiteral("configured@example.org");
    c.initialName = QStringLiteral("Configured");
    {
        auto form = makeForm(c);
        EXPECT_EQ(form->emailField()->text(), QStringLiteral("configured@example.org"));
        EXPECT_EQ(form->nameField()->text(), QStringLiteral("Configured"));
        EXPECT_EQ(form->messageField()->toPlainText(), QStringLiteral("Configured body"));
    }
    defaults.setValue(QStringLiteral("SupportFormEmail"), QStringLiteral("saved@example.org"));
    defaults.setValue(QStringLiteral("SupportFormMessage"), QString());
    // Built from the same configuration as the first form, so a different text can only come from
    // the saved defaults.
    auto form = makeForm(c);
    EXPECT_EQ(form->emailField()->text(), QStringLiteral("saved@example.org"));
    EXPECT_EQ(form->messageField()->toPlainText(), QStringLiteral("Configured body")); // an empty saved message is none

    // Address and message must both be non-empty, while the sender's name does not matter: the
    // first row sends without one, the other two fail although it is given. The address is not
    // trimmed, so " " counts as filled in.
    const struct {
        const char *name;
        const char *email, *message, *sender;
        bool canSend;
    } cases[] = {
        {"a single blank is an address", " ", "Help", "", true},
        {"no message", "a@b", "", "Ann", false},
        {"no address", "", "Help", "Ann", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // All three fields are set for every row because the rows share one form, and a text left
        // from the row before would change the outcome.
        form->emailField()->setText(QString::fromUtf8(row.email));
        form->messageField()->setPlainText(QString::fromUtf8(row.message));
        form->nameField()->setText(QString::fromUtf8(row.sender));
        EXPECT_EQ(form->canSend(), row.canSend);
        // The button must follow each edit by itself; nothing here asks the form to refresh it.
        EXPECT_EQ(form->sendButton()->isEnabled(), row.canSend);
    }
}

TEST_F(SupportForm, AttachmentsNeverShareAFileName)
{
    writeFile(folder.filePath(QStringLiteral("one/scan.pdf")), "first");
    writeFile(folder.filePath(QStringLiteral("two/scan.pdf")), "second");
    // These three picks add one row: the first scan.pdf is taken, missing.pdf cannot be read, and
    // the second scan.pdf bears a name already in the list.
    chosenFiles = {folder.filePath(QStringLiteral("one/scan.pdf")), folder.filePath(QStringLiteral("missing.pdf")),
                   folder.filePath(QStringLiteral("two/scan.pdf"))};
    SupportFormConfig c = config();
    // The action offers kelvara.log again, with other contents. That name is taken by the
    // configured attachment, so only share.log joins.
    c.attachmentActions = {SupportAttachmentAction::make(QStringLiteral("Logs"), QStringLiteral("doc.text"), [] {
        return QList<SupportAttachment>{SupportAttachment::make(QStringLiteral("kelvara.log"), "other"),
                                        SupportAttachment::make(QStringLiteral("share.log"), "x")};
    })};
    auto form = makeForm(c);
    form->pickFiles();
    form->findChild<QToolButton *>(QStringLiteral("attachmentAction"))->click();
    EXPECT_EQ(names(form->attachments()),
              (QStringList{QStringLiteral("kelvara.log"), QStringLiteral("scan.pdf"), QStringLiteral("share.log")}));
    // Index 1 is scan.pdf. Its contents show that the earlier file stays when a later one has the
    // same name, rather than being replaced.
    EXPECT_EQ(form->attachments().at(1).data, QByteArray("first"));

    // Two rows with equal contents: only the one pressed goes.
    const SupportAttachment a = SupportAttachment::make(QStringLiteral("a.txt"), "same");
    const SupportAttachment b = SupportAttachment::make(QStringLiteral("b.txt"), "same");
    form->addAttachments({a, b});
    // Removal goes by the attachment's id, which the copy held by the form shares with `a`;
    // matching by contents would take both rows.
    form->removeAttachment(a.id);
    // Skips the three rows checked above, kelvara.log, scan.pdf and share.log, and looks at what
    // came after them.
    EXPECT_EQ(names(form->attachments()).mid(3), QStringList{QStringLiteral("b.txt")});

    // Dropped files join; what is no readable file is left out.
    writeFile(folder.filePath(QStringLiteral("dropped.png")), "png");
    // A web address, a folder and a file, in that order. Only the third adds a row, and the two
    // refused before it do not stop it.
    form->handleDrop({QUrl(QStringLiteral("https://example.org/x.png")), QUrl::fromLocalFile(folder.path()),
                      QUrl::fromLocalFile(folder.filePath(QStringLiteral("dropped.png")))});
    EXPECT_EQ(names(form->attachments()).mid(3), (QStringList{QStringLiteral("b.txt"), QStringLiteral("dropped.png")}));

    // Showing the form again starts from the configured attachments.
    form->loadSavedFields();
    EXPECT_EQ(names(form->attachments()), QStringList{QStringLiteral("kelvara.log")});

    // An attachment opened for viewing never lands outside its folder.
    form->openAttachment(SupportAttachment::make(QStringLiteral("../../escape.txt"), "x"));
    // The test must stop here if nothing was opened, since first() needs a non-empty list.
    ASSERT_EQ(opened.size(), 1);
    const QString own = PrivateTemporaryFolder::shared().path().value();
    // Going up twice from <own>/<folder>/escape.txt gives <own>, so the file lies exactly one
    // folder below the private one. With the "../../" of the name kept, the result would be a
    // folder further up.
    EXPECT_EQ(QFileInfo(QFileInfo(opened.first().toLocalFile()).absolutePath()).absolutePath(), own);
    EXPECT_EQ(QFileInfo(opened.first().toLocalFile()).fileName(), QStringLiteral("escape.txt")) << "nor hidden in it";
}

// Another local user plants links in the shared temporary folder before the
// program starts: opening an attachment writes a new owner-only file in the
// process's own folder, never through a link.
TEST_F(SupportForm, OpeningAnAttachmentNeverWritesThroughAPlantedLink)
{
    // Stands for a folder the user can write to, holding a file of the same name as the
    // attachment. A write through the link would replace "keep me".
    const QString victim = folder.filePath(QStringLiteral("victim"));
    writeFile(victim + QStringLiteral("/report.txt"), "keep me");
    const QString shared = QDir::tempPath() + QStringLiteral("/SupportForm");
    // Creating a link does not overwrite, so this stops the test when something of that name
    // already exists.
    ASSERT_TRUE(QFile::link(victim, shared));
    const std::unique_ptr<SupportFormView> form = makeForm(config());

    const SupportAttachment report = SupportAttachment::make(QStringLiteral("report.txt"), "attached");
    form->openAttachment(report);
    form->openAttachment(report); // twice: a new file each time
    // Removes the link itself, not the folder it leads to. It is done before the checks, because a
    // failing assertion returns early and a link left behind would make the next run stop at its
    // creation.
    QFile::remove(shared);

    EXPECT_EQ(readFile(victim + QStringLiteral("/report.txt")), QByteArray("keep me"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened.first(), opened.last());
    for (const QUrl &url : std::as_const(opened)) {
        const QString path = url.toLocalFile();
        EXPECT_EQ(readFile(path), QByteArray("attached"));
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("report.txt"));
        // The slash matters: without it a neighbour such as /tmp/ab would pass as lying inside
        // /tmp/a.
        EXPECT_TRUE(path.startsWith(PrivateTemporaryFolder::shared().path().value() + u'/'));
        struct stat status {};
        // lstat describes the path itself, where stat would follow a link and report the mode of
        // its target.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type and keeps the permission and special bits, so 0600 means
        // read and write for the owner and nothing else set.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }
}

TEST_F(SupportForm, AFailedSendKeepsEverythingAndASuccessfulOneForgetsTheMessage)
{
    SupportFormConfig c = config();
    // The blanks and line breaks around the hint must be gone in the label, so text from a
    // multi-line literal can be passed as it is.
    c.messageHint = QStringLiteral("\n  Please tell us what you were doing.\n");
    // Neither action is pressed in this test, so their empty handlers are not called.
    c.attachmentActions = {SupportAttachmentAction::make(QStringLiteral("Logs"), QStringLiteral("doc.text"), {}),
                           SupportAttachmentAction::make(QStringLiteral("Library"), QStringLiteral("archivebox"), {})};
    c.threadId = QStringLiteral("T42");
    auto form = makeForm(c);
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("messageHintText"))->text(),
              QStringLiteral("Please tell us what you were doing."));
    form->emailField()->setText(QStringLiteral("ann@example.org"));
    form->nameField()->setText(QStringLiteral("Ann"));
    form->messageField()->setPlainText(QStringLiteral("The import stops."));
    form->addAttachments({SupportAttachment::make(QStringLiteral("shot.png"), "png")});

    form->sendButton()->click();
    // From here the send is open: the request has been recorded, but its callback waits in
    // `answer`.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().body, QStringLiteral("The import stops."));
    EXPECT_EQ(requests.first().threadId, std::optional<QString>(QStringLiteral("T42")));
    EXPECT_EQ(names(requests.first().attachments), (QStringList{QStringLiteral("kelvara.log"), QStringLiteral("shot.png")}));
    EXPECT_TRUE(form->isSending());
    // All fields are still filled in, so it is the running send alone that blocks another one.
    EXPECT_FALSE(form->canSend());
    form->send(); // a second press while sending does nothing
    EXPECT_EQ(requests.size(), 1);

    // Made just before the failure is answered, so that the count covers the logging of this
    // answer.
    test::LogRecorder recorder;
    // The error's message, not its domain or code, is what the form puts into its result and shows
    // to the user.
    answer(Error::make(QStringLiteral("SupportFormService"), 2, QStringLiteral("Your mail program did not take the message.")));
    EXPECT_EQ(recorder.count(MxLogLevel_error, QStringLiteral("Support form send failed: ")), 1);
    EXPECT_EQ(form->sendResult(), (SupportFormView::SendResult{SupportFormView::SendResult::Kind::error,
                                                               QStringLiteral("Your mail program did not take the message.")}));
    EXPECT_TRUE(form->canSend());
    // Asks whether the label is shown within the form, whatever the state of the form's own
    // window.
    EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("sendError"))->isVisibleTo(form.get()));
    test::processPostedEvents(); // the rows' and labels' layout
    EXPECT_TRUE(test::writeTestImage(*form, QStringLiteral("support-form-error")));
    // The typed message is saved when a send fails, so it survives closing the form. After success
    // the key is removed, while the address stays for the next form.
    EXPECT_EQ(defaults.value(QStringLiteral("SupportFormMessage")).toString(), QStringLiteral("The import stops."));

    form->sendButton()->click();
    EXPECT_FALSE(form->sendResult().has_value()); // the error goes as the next send starts
    EXPECT_TRUE(form->findChild<QStackedWidget *>(QStringLiteral("cover"))->isVisibleTo(form.get()));
    // An empty result means success. It answers the second request, whose callback replaced the
    // failed one's.
    answer({});
    EXPECT_FALSE(form->canSend());
    EXPECT_EQ(sent, (QStringList{QStringLiteral("kelvara.log"), QStringLiteral("shot.png")}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("SupportFormMessage")));
    EXPECT_EQ(defaults.value(QStringLiteral("SupportFormEmail")).toString(), QStringLiteral("ann@example.org"));
    EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("helpLink"))->isVisibleTo(form.get()));
    test::processPostedEvents();
    EXPECT_TRUE(test::writeTestImage(*form, QStringLiteral("support-form-sent")));
    form->findChild<QPushButton *>(QStringLiteral("ok"))->click();
    EXPECT_EQ(dismissed, 1);

    // The next form starts with the sender and the configured body.
    auto next = makeForm(config());
    EXPECT_EQ(next->emailField()->text(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(next->messageField()->toPlainText(), QStringLiteral("Configured body"));
}

TEST_F(SupportForm, TheRequestGoesToTheMailProgramOrIntoAFolder)
{
    // The script writes each of its arguments on a line of its own into a file beside itself; that
    // file is the proof that the program was run.
    test::StandInProgram mailer(QStringLiteral("xdg-email"),
                                R"(for a in "$@"; do printf '%s\n' "$a"; done > "$(dirname "$0")/arguments")");
    // No send callback is set here, which makes the form use its own way of sending.
    SupportFormView::Environment environment;
    environment.defaults = &defaults;
    environment.chooseFolder = [this] { return folder.path(); };
    SupportFormConfig c = config();
    // Without a help address the link label is not created at all, so the lookup below finds null
    // rather than a hidden label.
    c.helpURL.reset();
    SupportFormView form(c, [] {}, environment);
    form.show();
    form.emailField()->setText(QStringLiteral("ann@example.org"));
    form.messageField()->setPlainText(QStringLiteral("Hello"));

    form.send();
    // The outcome arrives through the event loop, so it has to run before there is a result to
    // read.
    ASSERT_TRUE(test::processEventsUntil([&] { return form.sendResult().has_value(); }));
    EXPECT_EQ(form.sendResult()->kind, SupportFormView::SendResult::Kind::handedOver);
    EXPECT_TRUE(QFile::exists(mailer.path(QStringLiteral("arguments"))));
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("helpLink")), nullptr);

    // A new form, so the result checked below cannot be the one left by the send above.
    SupportFormView again(c, [] {}, environment);
    again.show();
    again.emailField()->setText(QStringLiteral("ann@example.org"));
    again.messageField()->setPlainText(QStringLiteral("Hello"));
    again.saveAsFolder();
    // Saving is finished when the call returns; unlike the send, it needs no event loop in
    // between.
    ASSERT_TRUE(again.sendResult().has_value());
    ASSERT_EQ(again.sendResult()->kind, SupportFormView::SendResult::Kind::saved);
    // For a saved request the result's text is the path of the new folder. It holds the request
    // and each attachment under its own file name.
    EXPECT_TRUE(QFile::exists(again.sendResult()->text + QStringLiteral("/request.txt")));
    EXPECT_TRUE(QFile::exists(again.sendResult()->text + QStringLiteral("/kelvara.log")));
    EXPECT_TRUE(again.findChild<QLabel *>(QStringLiteral("successDetail"))->text().contains(again.sendResult()->text));
    test::processPostedEvents();
    EXPECT_TRUE(test::writeTestImage(again, QStringLiteral("support-form-saved")));
}

TEST(SupportFormIcons, BySortOfFile)
{
    const struct {
        const char *mimeType, *expected;
    } cases[] = {
        {"image/png", "photo"}, {"text/plain", "doc.text"}, {"application/pdf", "doc.richtext"},
        {"application/zip", "doc.zipper"}, {"application/octet-stream", "doc"},
    };
    // The last row is a type none of the others covers and gets the plain document icon.
    for (const auto &c : cases)
        EXPECT_EQ(SupportFormView::iconName(QString::fromLatin1(c.mimeType)), QLatin1String(c.expected)) << c.mimeType;
}

} // namespace
} // namespace kelvara
