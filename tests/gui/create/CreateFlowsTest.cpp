// The creation commands end to end inside the process: the panel answered
// as a user would, the work of core/create run for real (new libraries,
// copies on the library's import queue, the rescue on a worker), and what
// they show and open noted instead of shown.
#include "gui/create/CreateFlows.h"
#include "gui/create/LibraryCreatePanel.h"
#include "gui/create/MxLibraryCreateDialog.h"

#include "core/create/LibraryCopyJob.h"
#include "core/create/NewLibrary.h"
#include "core/create/SampleLibrary.h"
#include "core/create/StateCreate.h"
#include "core/foundation/text/Localization.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/OpeningHarness.h"
#include "core/storage/MxStorageSystem.h"
#include "gui/ui/MxBusyHUD.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/Waiting.h"
#include "support/create/EarlierPackage.h"

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// What the commands showed and opened, in order.
struct Shown
{
    // Each entry starts with the word of the callback that wrote it: open, shown, error, alert,
    // confirm or ask. Tests mostly compare the whole list, so a missing, surplus or misplaced call
    // fails them.
    QStringList events;
    // The full URLs, as `events` keeps only the file name. Tests that clear `events` leave this
    // list alone, so it goes on growing over a test.
    QList<QUrl> opened;
    // The answer given to both `confirm` and `ask`. It is read at the moment of the question, so a
    // test sets it before it starts the command.
    bool confirmAnswer = true;
};

class CreateFlowsTest : public ::testing::Test
{
protected:
    // Replaces all that would need a user or a window with callbacks that write into `m_shown`.
    // The dialog and its panel are the real ones.
    CreateFlowsTest()
    {
        MxLibraryCreateDialog::Environment environment;
        environment.defaultTaxRates = [] { return QMap<QString, TaxRate>{{QStringLiteral("19"), TaxRate{19}}}; };
        environment.debug = [] { return false; };
        // Panels start in the test's own folder, which is why a bare name typed into one ends up
        // at `path(name)`.
        environment.startFolder = [this] { return m_root.path(); };
        m_dialog.setEnvironment(environment);

        m_ui.dialog = &m_dialog;
        m_ui.hud = MxBusyHUD::make();
        // Notes the opening, then acts as if the window showed at once. "shown" is written only
        // when the command passed something to run afterwards, so a list with "open" alone also
        // proves that nothing was waiting for the window.
        m_ui.openLibrary = [this](const QUrl &url, std::function<void()> opened) {
            m_shown.opened.append(url);
            m_shown.events.append(QStringLiteral("open ") + QFileInfo(url.toLocalFile()).fileName());
            // What waits for the library's window runs once it shows.
            if (opened) {
                m_shown.events.append(QStringLiteral("shown ") + QFileInfo(url.toLocalFile()).fileName());
                opened();
            }
        };
        m_ui.presentError = [this](const Error &error) { m_shown.events.append(QStringLiteral("error ") + error.domain); };
        m_ui.showAlert = [this](const QString &title, const QString &text) {
            m_shown.events.append(QStringLiteral("alert ") + title + QStringLiteral(": ") + text);
        };
        // Answers before it returns, so whatever the command does on a yes or no starts inside
        // this call. Only the title is noted; the question's text is not checked.
        m_ui.confirm = [this](const QString &title, const QString &, std::function<void(bool)> answer) {
            m_shown.events.append(QStringLiteral("confirm ") + title);
            answer(m_shown.confirmAnswer);
        };
        // Unlike `confirm`, this also notes the label of the action button, so that tests can pin
        // what the user agrees to.
        m_ui.ask = [this](const QString &title, const QString &, const QString &action,
                          std::function<void(bool)> answer) {
            m_shown.events.append(QStringLiteral("ask ") + title + QStringLiteral(" / ") + action);
            answer(m_shown.confirmAnswer);
        };
    }

    QString path(const QString &name) const { return m_root.filePath(name); }
    // The panel the command opened, answered with `name` (and `edit` applied
    // to its state first).
    void answerPanel(const QString &name, const std::function<void(StateCreate &)> &edit = {})
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Where a missing
        // panel would make the later steps pointless, tests assert the panel themselves first.
        LibraryCreatePanel *panel = m_dialog.currentPanel();
        ASSERT_TRUE(panel);
        if (edit)
            edit(*m_dialog.currentState());
        panel->nameField()->setText(name);
        // Accepting sets the command going, so the state has to be edited before this line; a
        // later change could miss the work.
        panel->accept();
    }
    // A new library made by the core at `name`.
    QUrl makeLibrary(const QString &name) const
    {
        // The URL is returned even if the creation failed. The failure is reported here with its
        // message, and the test goes on.
        const QUrl url = QUrl::fromLocalFile(path(name));
        const Result<CreatedLibrary> created = createNewLibrary(url, NewLibrarySettings{QStringLiteral("EUR"), {}, {}});
        EXPECT_TRUE(created.ok()) << (created.ok() ? "" : created.error().message.toStdString());
        return url;
    }
    // Every file below `folder` with its bytes.
    static QMap<QString, QByteArray> snapshot(const QString &folder)
    {
        // Keys are paths relative to `folder` with the slash kept, such as "/info.json". Two
        // snapshots are equal only if the same files hold the same bytes; an added or removed
        // empty folder goes unnoticed.
        QMap<QString, QByteArray> files;
        // Hidden is needed for files such as .info.json, and System for entries like broken links,
        // which the iterator would otherwise pass over.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files.insert(file.mid(folder.size()), test::readFile(file));
        }
        return files;
    }
    // Gives an empty string when the info cannot be read. A check for 26 characters therefore also
    // proves that the library's info was written and reads back.
    QString workspaceOf(const QUrl &url) const
    {
        MxStorageSystem storage(url);
        const Result<SyncInfoFile> info = storage.readInfo();
        return info.ok() ? info.value().workspaceId : QString();
    }

    // Declared first and so destroyed last: the folder is removed only after the dialog and the
    // callbacks that refer to it are gone.
    QTemporaryDir m_root;
    MxLibraryCreateDialog m_dialog;
    CreateFlowUi m_ui;
    Shown m_shown;
};

TEST_F(CreateFlowsTest, ANewLibraryIsWrittenAndOpenedAndAFailureShowsTheErrorAlert)
{
    // Asked for with true, the library is a plain folder, so the typed name is used without an
    // extension.
    mxLibraryCreateNewDocument(true, m_ui);
    answerPanel(QStringLiteral("Books"));
    // Compared without any waiting: the creation has finished by the time `accept()` returns. The
    // copies, samples and conversions below have to be waited for.
    EXPECT_EQ(m_shown.events, QStringList{QStringLiteral("open Books")});
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Books/info.json"))));
    EXPECT_EQ(workspaceOf(QUrl::fromLocalFile(path(QStringLiteral("Books")))).size(), 26);

    // Below a file nothing can be made: the error alert, and nothing opens.
    ASSERT_TRUE(test::writeFile(path(QStringLiteral("notes.txt")), "x"));
    m_shown.events.clear();
    mxLibraryCreateNewDocument(false, m_ui);
    answerPanel(QStringLiteral("notes.txt/Books"));
    EXPECT_EQ(m_shown.events, QStringList{QStringLiteral("error ") + QString::fromLatin1(kNewLibraryErrorDomain)});
}

TEST_F(CreateFlowsTest, ASampleLibraryIsWrittenOnAWorkerAndOpenedAndAFailureOpensNothing)
{
    mxLibraryGenerateFakeData(false, m_ui);
    ASSERT_TRUE(m_dialog.currentPanel());
    EXPECT_EQ(m_dialog.currentState()->mode(), StateCreateMode::fake);
    EXPECT_EQ(m_dialog.currentPanel()->windowTitle(), lc(QStringLiteral("save.fake.title")));
    // Two sample documents are asked for, and fake.json must list exactly two further down. The
    // typed name already ends in the package extension, which must not be added a second time.
    answerPanel(QStringLiteral("Samples.kelvara-space"), [](StateCreate &state) {
        state.setFakeCount(2);
        state.setCurrency(QStringLiteral("CHF"));
    });
    // `accept()` returns while the worker is still writing. The first event is the sign that the
    // package is complete and can be read.
    ASSERT_TRUE(test::processEventsUntil([this] { return !m_shown.events.isEmpty(); }));
    EXPECT_EQ(m_shown.events, QStringList{QStringLiteral("open Samples.kelvara-space")});
    const QString package = path(QStringLiteral("Samples.kelvara-space"));
    EXPECT_EQ(fakePdfInfos(test::readFile(package + QStringLiteral("/fake.json"))).size(), 2);
    EXPECT_EQ(workspaceOf(QUrl::fromLocalFile(package)).size(), 26);

    // Below a file nothing can be made: the failure is only logged.
    ASSERT_TRUE(test::writeFile(path(QStringLiteral("notes.txt")), "x"));
    m_shown.events.clear();
    const QString failed = QStringLiteral("Error writing changes: ");
    // Has to exist before the command starts, since the worker may log its failure at any moment
    // after that.
    test::LogRecorder recorder;
    mxLibraryGenerateFakeData(true, m_ui);
    answerPanel(QStringLiteral("notes.txt/Samples"));
    // A failure shows nothing, so there is no event to wait for; the log line is the only sign
    // that the worker is done.
    ASSERT_TRUE(test::processEventsUntil([&] { return recorder.count(MxLogLevel_error, failed) == 1; }));
    // Runs what the worker may have posted to this thread. Without it, an alert or opening still
    // in the queue would escape the check for an empty list.
    test::processPostedEvents();
    EXPECT_TRUE(m_shown.events.isEmpty()) << m_shown.events.join(u'\n').toStdString();
}

TEST_F(CreateFlowsTest, ACopyRunsOnTheImportQueueAndAFailedOneIsRetriedInRepairMode)
{
    test::OpeningHarness harness;
    const QUrl source = makeLibrary(QStringLiteral("Taxes.kelvara-space"));
    const std::shared_ptr<Library> library = harness.openReady(source);
    ASSERT_TRUE(library);

    // A copy asked for while the library is not ready opens no panel.
    mxSaveCopyAs(nullptr, true, m_ui);
    EXPECT_FALSE(m_dialog.currentPanel());

    mxSaveCopyAs(library, true, m_ui);
    ASSERT_TRUE(m_dialog.currentPanel());
    // The proposed name drops the source's extension and adds the translated appendix:
    // "Taxes.kelvara-space" becomes "Taxes " and the appendix.
    EXPECT_EQ(m_dialog.currentPanel()->nameFieldText(), QStringLiteral("Taxes ") + lc(QStringLiteral("save.copy.appendix")));
    answerPanel(QStringLiteral("Copy"), [](StateCreate &state) { state.setOpenAfter(true); });
    ASSERT_TRUE(test::processEventsUntil([&] { return !m_shown.events.isEmpty(); }));
    // No "shown" entry: a copy that skipped nothing has no summary waiting for the window.
    EXPECT_EQ(m_shown.events, QStringList{QStringLiteral("open Copy")});
    // A copy with its history stays in the workspace of its source, unlike the stripped copies
    // below.
    EXPECT_EQ(workspaceOf(QUrl::fromLocalFile(path(QStringLiteral("Copy")))), workspaceOf(source));

    // Without history: a new workspace, opened only when asked.
    for (const bool openAfter : {false, true}) {
        SCOPED_TRACE(openAfter);
        m_shown.events.clear();
        const QString name = openAfter ? QStringLiteral("Stripped open") : QStringLiteral("Stripped");
        mxSaveCopyAs(library, true, m_ui);
        answerPanel(name, [openAfter](StateCreate &state) {
            state.setStripHistory(true);
            state.setOpenAfter(openAfter);
        });
        // With `openAfter` false no event ever comes, so the test waits for the queue instead. The
        // order matters: a finished copy can post its result to this thread, and that runs only in
        // the call after this one.
        test::modulesOf(*library)->importModule()->importQueue().waitUntilAllOperationsAreFinished();
        test::processPostedEvents();
        EXPECT_EQ(m_shown.events, openAfter ? QStringList{QStringLiteral("open ") + name} : QStringList{});
        const QString workspace = workspaceOf(QUrl::fromLocalFile(path(name)));
        EXPECT_EQ(workspace.size(), 26);
        // A copy without history must not share the source's workspace; its identifier is new but
        // has the usual 26 characters.
        EXPECT_NE(workspace, workspaceOf(source));
    }

    // A gap in the creating client's files: the normal copy fails, the user
    // agrees to a repaired one, which skips the gap, opens and is summarised.
    const QString client = QDir(path(QStringLiteral("Taxes.kelvara-space/transactions"))).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    const QString first = path(QStringLiteral("Taxes.kelvara-space/transactions/") + client + QStringLiteral("/1/0.dat"));
    // A duplicate of 0.dat under the number 5 makes the numbering jump. `QFile::copy` refuses to
    // overwrite, so the assertion also proves that there was no 5.dat before.
    ASSERT_TRUE(QFile::copy(first, QFileInfo(first).path() + QStringLiteral("/5.dat")));
    m_shown.events.clear();
    mxSaveCopyAs(library, true, m_ui);
    answerPanel(QStringLiteral("Second copy"), [](StateCreate &state) { state.setOpenAfter(true); });
    // Waiting for at least four and then asserting exactly four keeps the indexes below in range
    // and still catches a surplus event.
    ASSERT_TRUE(test::processEventsUntil([&] { return m_shown.events.size() >= 4; })) << m_shown.events.join(u'\n').toStdString();
    ASSERT_EQ(m_shown.events.size(), 4);
    EXPECT_EQ(m_shown.events.at(0), QStringLiteral("confirm ") + lc(QStringLiteral("library.copy.error.title")));
    EXPECT_EQ(m_shown.events.at(1), QStringLiteral("open Second copy"));
    // The summary once the copy's window shows, which would cover it before.
    EXPECT_EQ(m_shown.events.at(2), QStringLiteral("shown Second copy"));
    // Only the title is compared; the summary's own lines are checked in the rescue test.
    EXPECT_TRUE(m_shown.events.at(3).startsWith(QStringLiteral("alert ") + lc(QStringLiteral("library.copy.skipped.title"))));

    // Cancelling the question leaves the failed copy where it is, unopened.
    m_shown.events.clear();
    m_shown.confirmAnswer = false;
    mxSaveCopyAs(library, true, m_ui);
    answerPanel(QStringLiteral("Third copy"), [](StateCreate &state) { state.setOpenAfter(true); });
    ASSERT_TRUE(test::processEventsUntil([&] { return !m_shown.events.isEmpty(); }));
    // After a no, nothing more should happen, which cannot be waited for. Draining the queue and
    // then the posted events gives a wrongly started retry the time to show up as a second entry.
    test::modulesOf(*library)->importModule()->importQueue().waitUntilAllOperationsAreFinished();
    test::processPostedEvents();
    EXPECT_EQ(m_shown.events, QStringList{QStringLiteral("confirm ") + lc(QStringLiteral("library.copy.error.title"))});
}

TEST_F(CreateFlowsTest, ARescuedCopyOpensAndTheDamagedPackageStaysAsItWas)
{
    const QUrl damaged = makeLibrary(QStringLiteral("Lost.kelvara-space"));
    // A document file that no transaction names: taken in when asked.
    const QString client = QDir(path(QStringLiteral("Lost.kelvara-space/transactions")))
                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                               .value(0);
    ASSERT_TRUE(test::writeFile(path(QStringLiteral("Lost.kelvara-space/assets/") + client + QStringLiteral("/1/0.dat")),
                                "%PDF-1.4 orphan"));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Lost.kelvara-space/info.json"))));
    // The hidden twin goes too, so that the rescue finds the info under neither name.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("Lost.kelvara-space/.info.json"))));
    // Taken after the damage is done and the extra file is in place: this is the state both
    // rescues meet and must leave behind.
    const QMap<QString, QByteArray> before = snapshot(damaged.toLocalFile());

    mxOfferLibraryRescue(damaged, m_ui);
    ASSERT_TRUE(m_dialog.currentPanel());
    EXPECT_EQ(m_dialog.currentPanel()->nameFieldText(), QStringLiteral("Lost ") + lc(QStringLiteral("library.rescue.appendix")));
    // A rescue proposes a plain folder, so "Rescued" below gets no extension.
    EXPECT_FALSE(m_dialog.currentState()->isPackage());
    answerPanel(QStringLiteral("Rescued"));
    ASSERT_TRUE(test::processEventsUntil([&] { return !m_shown.events.isEmpty(); }));
    // The opening is already noted here. A summary that followed it would arrive with the posted
    // events, so they run before the list is compared.
    test::processPostedEvents();
    EXPECT_EQ(m_shown.events, QStringList{QStringLiteral("open Rescued")}) << "nothing skipped or taken in: no summary";
    // A rescued library gets a workspace of its own, marked by this prefix, as the original
    // identifier went with the info files.
    EXPECT_TRUE(workspaceOf(QUrl::fromLocalFile(path(QStringLiteral("Rescued")))).startsWith(QStringLiteral("recovered-")));

    m_shown.events.clear();
    mxOfferLibraryRescue(damaged, m_ui);
    answerPanel(QStringLiteral("Rescued with orphans"), [](StateCreate &state) { state.setReimportOrphans(true); });
    ASSERT_TRUE(test::processEventsUntil([&] { return m_shown.events.size() >= 3; }));
    // The expected summary is built for 0 skipped and 1 taken in, the one being the orphan written
    // above. It comes after "shown", as with a repaired copy.
    EXPECT_EQ(m_shown.events, (QStringList{QStringLiteral("open Rescued with orphans"),
                                           QStringLiteral("shown Rescued with orphans"),
                                           QStringLiteral("alert ") + lc(QStringLiteral("library.copy.skipped.title"))
                                               + QStringLiteral(": ") + copySummaryLines(0, 1).join(u'\n')}));
    EXPECT_EQ(snapshot(damaged.toLocalFile()), before);
}

TEST_F(CreateFlowsTest, AnEarlierLibraryIsConvertedAtThePlaceChosenOrLeavesNothingWhenItFails)
{
    test::EarlierPackage earlier({}, QStringLiteral("Firm Books.library"));
    earlier.add(QStringLiteral("DocumentEntity"), {{QStringLiteral("uid"), QStringLiteral("d1")}});
    // Closed before the snapshot, so that the store's files are at rest and a later difference can
    // only come from the conversion.
    earlier.close();
    const QMap<QString, QByteArray> before = snapshot(earlier.path());
    const QString ask = QStringLiteral("ask ") + lc(QStringLiteral("Migrate old library?")) + QStringLiteral(" / ")
        + lc(QStringLiteral("Migrate and choose new location"));

    // "Cancel" in the question: no panel.
    m_shown.confirmAnswer = false;
    migrationKelvara1(earlier.url(), m_ui);
    // The question is answered inside the command, so the list is complete as soon as the call
    // returns.
    EXPECT_EQ(m_shown.events, QStringList{ask});
    EXPECT_FALSE(m_dialog.currentPanel());

    m_shown.confirmAnswer = true;
    m_shown.events.clear();
    migrationKelvara1(earlier.url(), m_ui);
    ASSERT_TRUE(m_dialog.currentPanel());
    EXPECT_EQ(m_dialog.currentState()->mode(), StateCreateMode::migrate);
    // The old extension is swapped rather than kept: "Firm Books.library" is proposed as "Firm
    // Books.kelvara-space".
    EXPECT_EQ(m_dialog.currentPanel()->nameFieldText(), QStringLiteral("Firm Books.kelvara-space"));
    answerPanel(QStringLiteral("Converted"));
    // The question is the first of the two events; the second comes only when the conversion ends,
    // well or badly.
    ASSERT_TRUE(test::processEventsUntil([&] { return m_shown.events.size() == 2; }));
    EXPECT_EQ(m_shown.events, (QStringList{ask, QStringLiteral("open Converted.kelvara-space")}));
    // Index 0 is the converted library, because the cancelled attempt before it opened nothing.
    EXPECT_FALSE(workspaceOf(m_shown.opened.value(0)).isEmpty());
    EXPECT_EQ(snapshot(earlier.path()), before);

    // A store that does not open: the alert, and nothing at the new place.
    earlier.putFile(QStringLiteral("Database.sqlite"), QByteArray(8192, 'x'));
    m_shown.events.clear();
    migrationKelvara1(earlier.url(), m_ui);
    answerPanel(QStringLiteral("Failed"));
    ASSERT_TRUE(test::processEventsUntil([&] { return m_shown.events.size() == 2; }));
    EXPECT_EQ(m_shown.events, (QStringList{ask, QStringLiteral("alert ") + lc(QStringLiteral("migration.failed.title"))
                                                    + QStringLiteral(": ") + lc(QStringLiteral("migration.failed.message"))}));
    // The typed "Failed" would have become a package, so the path is checked with the extension.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Failed.kelvara-space"))));
}

// Files left out of a conversion (links, a missing file) are
// told once the new library opens, with how many and why, not only logged.
TEST_F(CreateFlowsTest, AConversionThatLeavesOutFilesSaysHowManyAndWhy)
{
    test::EarlierPackage earlier({}, QStringLiteral("Firm Books.library"));
    // Each round makes a chain of three rows: a document points to a file, which points to its
    // storage. `add` returns the key of the new row, so the inner rows are made before the ones
    // that refer to them.
    for (const char *uid : {"F1", "F2", "F3"}) {
        const qint64 storage = earlier.add(QStringLiteral("FileStorageEntity"), {{QStringLiteral("uid"), QString::fromLatin1(uid)}});
        earlier.add(QStringLiteral("DocumentEntity"),
                    {{QStringLiteral("uid"), QString(QStringLiteral("d") + QString::fromLatin1(uid))},
                     {QStringLiteral("documentFile"), earlier.add(QStringLiteral("FileEntity"), {{QStringLiteral("storage"), storage}})}});
    }
    earlier.close();
    // Two stored files are links to files beside the library; the third is missing.
    QTemporaryDir elsewhere;
    // The link targets exist and can be read, so these two are left out for being links and not
    // for leading nowhere. F3 gets no entry in Documents at all and is the missing one.
    for (const char *uid : {"F1", "F2"}) {
        const QString name = QString::fromLatin1(uid);
        ASSERT_TRUE(test::writeFile(elsewhere.filePath(name), "%PDF-1.4 a file beside the library"));
        ASSERT_TRUE(QFile::link(elsewhere.filePath(name), earlier.path() + QStringLiteral("/Documents/") + name));
    }

    migrationKelvara1(earlier.url(), m_ui);
    answerPanel(QStringLiteral("Converted"));
    // Four events: the question, the opening, the window showing and the summary. The question is
    // covered by the test above, so the checks start at index 1.
    ASSERT_TRUE(test::processEventsUntil([&] { return m_shown.events.size() == 4; }));

    EXPECT_EQ(m_shown.events.at(1), QStringLiteral("open Converted.kelvara-space"));
    EXPECT_EQ(m_shown.events.at(2), QStringLiteral("shown Converted.kelvara-space"));
    // The total of 3 is split by reason: F1 and F2 are the 2 links, F3 is the 1 missing file.
    EXPECT_EQ(m_shown.events.at(3),
              QStringLiteral("alert ") + lc(QStringLiteral("migration.skipped.title")) + QStringLiteral(": ")
                  + QStringLiteral("Stored files of the old library that were not taken over: 3. Their documents are in "
                                   "the new library without them.\n"
                                   "• Links, or in a Documents folder that is a link, or no regular files (links are never "
                                   "followed): 2\n"
                                   "• Missing from the old library's Documents folder: 1"));
}

TEST(CreateFlows, ProposedCopyNames)
{
    // Only the package extension is cut off: "Firm 2024" keeps its space and number, and a plain
    // folder its whole name. An empty URL falls back to the application's name.
    const struct {
        QUrl package;
        const char *expected;
    } cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/l/Taxes.kelvara-space")), "Taxes copy"},
        {QUrl::fromLocalFile(QStringLiteral("/l/Firm 2024.kelvara-space")), "Firm 2024 copy"},
        {QUrl::fromLocalFile(QStringLiteral("/l/Plain folder")), "Plain folder copy"},
        {QUrl(), "Kelvara copy"},
    };
    // The appendix is passed in as a fixed word, so the expected names do not depend on the
    // language of the run.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(proposedCopyName(c.package, QStringLiteral("copy")), QString::fromUtf8(c.expected));
    }
}

} // namespace
} // namespace kelvara
