/*
 * Tests the tabs of a library's settings against a real library on disk: banking, templates,
 * folders and log. Most tests build a view on the opened library, act on it as a user would and
 * compare the stored setting with what the view shows. Two further paths are covered by the
 * fixture: reopening, which shows that a value reached the disk, and a change made on a second
 * device, which has to arrive through sync and update a view already open. The log tests also
 * follow a message from the logger into the list, and a check of a damaged library into the log.
 */
#include "gui/settings/library/LogSettingsView.h"
#include "gui/settings/library/ObservedFoldersSettingsView.h"
#include "gui/settings/library/SepaSettingsView.h"
#include "gui/settings/library/TemplatesSettingsView.h"

#include "core/create/DefaultTemplates.h"
#include "core/create/NewLibrary.h"
#include "core/model/TemplateText.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/library/Library.h"
#include "core/library/UserLogStore.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/payments/BankIdentifierCode.h"
#include "core/storage/MxStorageSystem.h"
#include "core/sync/SyncRound.h"
#include "core/sync/SyncTransactionFile.h"
#include "gui/ui/TokenField.h"
#include "gui/settings/TrackedFoldersPane.h"
#include "gui/ui/WindowEditing.h"
#include "support/library/OpeningHarness.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

// A library opened as the program opens it (its activity log fed by the log
// hub), and a second device on the same package for the changes that arrive
// through sync.
class LibrarySettingsTabsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be in place before the library is opened, so that the opening already finds it.
        harness.services.makeUserLogHandler = [](Library &opened) {
            return std::make_shared<UserLogHandler>(opened.userLog());
        };
        open(package.url());
    }
    void TearDown() override
    {
        // The second device and the test's own reference go first, so nothing here still holds the
        // library when the harness closes it.
        second.reset();
        library.reset();
        harness.closeAll();
    }
    void open(const QUrl &url)
    {
        library = harness.openReady(url);
        ASSERT_TRUE(library);
        ASSERT_TRUE(library->settingsShare());
    }
    // Saves, closes and opens the library again: what the tab stored is on disk.
    void reopen()
    {
        // Settings live in the object context until it is saved; without this step the reopened
        // library would lack them.
        ASSERT_TRUE(mxSaveAndHandleError(*library->moc()));
        // Taken before the reference is dropped, as the library is gone afterwards.
        const QUrl url = library->fileURL();
        library.reset();
        harness.closeAll();
        open(url);
    }
    SettingsSchema &settings() const { return *library->settingsShare(); }
    // A change of the settings made on the second device, read by this one.
    void changeOnSecondDevice(const std::function<void(SettingsSchema &)> &change)
    {
        // The link gives the same package a second path, so the second device works under a URL of
        // its own. Its name is fixed and QFile::link() does not replace an existing file, so a
        // test can call this helper once.
        const QString secondPath = m_links.filePath(u"Second.kelvara-space"_s);
        ASSERT_TRUE(QFile::link(package.folder.path(), secondPath));
        const QUrl url = QUrl::fromLocalFile(secondPath);
        second = std::make_unique<Device>(url, std::make_shared<MxStorageSystem>(url));
        // The first round brings the second device up to date before it edits; the round after the
        // edit passes the change on through the package.
        second->round();
        second->edit([&] { change(*mxSingletonWithMoc<SettingsSchema>(second->moc.get())); });
        second->round();
        const std::shared_ptr<MxSyncManager> manager = library->sync();
        // The library then reads the change by running its own sync operation, and the wait lasts
        // until that has finished.
        auto operation = std::make_shared<SyncOperation>(manager, library);
        manager->syncQueue().addOperation(operation);
        ASSERT_TRUE(processEventsUntil([&] { return operation->isFinished(); }));
        // The context announces changes on a later turn of the event loop; without this the views
        // would still show the old values.
        processPostedEvents();
    }

    Package package;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    std::unique_ptr<Device> second;

private:
    QTemporaryDir m_links;
};

// Types `text` over the field's text; Return ends the editing, which
// writes it.
void typeInto(QLineEdit &field, const QString &text)
{
    // Selecting and deleting comes first because typing alone replaces nothing when `text` is
    // empty; this way an empty text clears the field.
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, text);
    QTest::keyClick(&field, Qt::Key_Return);
}

TEST_F(LibrarySettingsTabsTest, TheBankingFieldsStoreWhatIsTypedAndShowItAfterAReopen)
{
    // Stored before the view exists, so that the last row has something to clear.
    settings().setSSepaDebitorBIC(u"GENODEF1XXX"_s);
    using Field = QLineEdit &(SepaSettingsView::*)() const;
    using Stored = decltype(&SettingsSchema::sSepaDebitorName);
    // Pairs each field with the getter of the setting it writes, so the same rows serve before and
    // after the reopening.
    const struct
    {
        const char *name;
        Field field;
        QString typed;
        Stored stored;
    } rows[] = {
        {"the debitor's name", &SepaSettingsView::nameField, u"Anna & Co"_s, &SettingsSchema::sSepaDebitorName},
        {"an IBAN keeps its spaces", &SepaSettingsView::ibanField, u"DE89 3704 0044 0532 0130 00"_s,
         &SettingsSchema::sSepaDebitorIBAN},
        {"a cleared BIC stores the empty text", &SepaSettingsView::bicField, QString(),
         &SettingsSchema::sSepaDebitorBIC},
    };
    {
        SepaSettingsView view(library);
        view.resize(560, 300);
        view.show();
        EXPECT_EQ(view.bicField().text(), u"GENODEF1XXX"_s);
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            typeInto((view.*row.field)(), row.typed);
            // A cleared field has to leave a present but empty value: std::nullopt would not
            // compare equal here.
            EXPECT_EQ((settings().*row.stored)(), std::optional<QString>(row.typed));
        }
        EXPECT_TRUE(writeTestImage(view, u"library-settings/banking"_s));
    }
    // The first view ended with its scope, before the library it was built on is closed. What the
    // new view shows can only come from the saved package.
    reopen();
    SepaSettingsView view(library);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ((settings().*row.stored)(), std::optional<QString>(row.typed));
        EXPECT_EQ((view.*row.field)().text(), row.typed);
    }
}

TEST_F(LibrarySettingsTabsTest, TheBicIsTypedInCapitalsWithoutBlanksAndOneABankWouldRefuseIsNotStored)
{
    settings().setSSepaDebitorBIC(u"GENODEF1XXX"_s);
    SepaSettingsView view(library);
    view.resize(560, 340);
    view.show();
    // Accepted lengths are 8 and 11 once blanks are removed: "coba de ff xxx" becomes the 11
    // characters COBADEFFXXX. An empty field is accepted too, as it means that no BIC is given.
    const struct
    {
        const char *typed;
        QString shown;
        bool refused;
    } rows[] = {
        {"coba de ff xxx", u"COBADEFFXXX"_s, false},
        {"cobadeff", u"COBADEFF"_s, false},
        {"cobadef", u"COBADEF"_s, true},           // 7 characters
        {"cobadeffxxxx", u"COBADEFFXXXX"_s, true}, // 12
        {"c0badeff", u"C0BADEFF"_s, true},         // a digit in the bank's code
        {"", QString(), false},
    };
    // The rows share one view and run in order, so each starts from what the previous one left in
    // the field and in the settings.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        typeInto(view.bicField(), QString::fromLatin1(row.typed));
        EXPECT_EQ(view.bicField().text(), row.shown);
        EXPECT_EQ(view.bicProblem().isVisible(), row.refused);
        // What is stored is the BIC shown, or, for one refused, never that.
        const QString stored = settings().sSepaDebitorBIC().value_or(u"-"_s);
        // A refused text can pass through valid ones while it is typed: "cobadeffxxxx" is a valid
        // BIC after 8 and after 11 characters. So the stored value may be empty or another valid
        // BIC, but not the refused text.
        if (row.refused)
            EXPECT_TRUE(stored.isEmpty() || (stored != row.shown && isValidBIC(stored))) << stored.toStdString();
        else
            EXPECT_EQ(stored, row.shown);
        if (row.shown == u"COBADEF"_s)
            EXPECT_TRUE(writeTestImage(view, u"library-settings/banking-bic-refused"_s));
    }
    // A BIC stored elsewhere that a bank would refuse is shown with the message.
    changeOnSecondDevice([](SettingsSchema &s) { s.setSSepaDebitorBIC(u"coba"_s); });
    EXPECT_EQ(view.bicField().text(), u"COBA"_s);
    EXPECT_TRUE(view.bicProblem().isVisible());
}

TEST_F(LibrarySettingsTabsTest, TheBankingTabFollowsAChangeFromAnotherDevice)
{
    SepaSettingsView view(library);
    view.show();
    changeOnSecondDevice([](SettingsSchema &s) { s.setSSepaDebitorIBAN(u"AT61 1904 3002 3457 3201"_s); });
    // Checked before the field, so a failure tells a change that did not arrive from a view that
    // did not follow it.
    EXPECT_EQ(settings().sSepaDebitorIBAN(), u"AT61 1904 3002 3457 3201"_s);
    EXPECT_EQ(view.ibanField().text(), u"AT61 1904 3002 3457 3201"_s);
}

TEST_F(LibrarySettingsTabsTest, EachTemplateIsEditedAndResetToItsDefault)
{
    using Getter = decltype(&SettingsSchema::sTemplateExport);
    // Each row ties a template to the object name of its reset button, the method behind that
    // button, the stored setting and the function that makes the default. A mix-up between two
    // corners would show as a wrong stored value.
    const struct
    {
        TemplatesSettingsView::Template which;
        const char *resetButton;
        void (TemplatesSettingsView::*reset)();
        Getter stored;
        QString (*makeDefault)();
    } rows[] = {
        {TemplatesSettingsView::fileName, "resetFileName", &TemplatesSettingsView::doResetFileTemplate,
         &SettingsSchema::sTemplateExport, &defaultTemplateExport},
        {TemplatesSettingsView::topLeft, "resetTopLeft", &TemplatesSettingsView::doResetTopLeftCorner,
         &SettingsSchema::sTemplatePDFTopLeft, &defaultTemplatePDFTopLeft},
        {TemplatesSettingsView::topRight, "resetTopRight", &TemplatesSettingsView::doResetTopRightCorner,
         &SettingsSchema::sTemplatePDFTopRight, &defaultTemplatePDFTopRight},
        {TemplatesSettingsView::bottomLeft, "resetBottomLeft", &TemplatesSettingsView::doResetBottomLeftCorner,
         &SettingsSchema::sTemplatePDFBottomLeft, &defaultTemplatePDFBottomLeft},
        {TemplatesSettingsView::bottomRight, "resetBottomRight", &TemplatesSettingsView::doResetBottomRightCorner,
         &SettingsSchema::sTemplatePDFBottomRight, &defaultTemplatePDFBottomRight},
        {TemplatesSettingsView::bankReason, "resetBankReason", &TemplatesSettingsView::doResetReason,
         &SettingsSchema::sTemplateBankReason, &defaultTemplateBankReason},
    };
    {
        TemplatesSettingsView view(library);
        view.resize(640, 560);
        view.show();
        // The palette: thirteen tokens without option, a space between two.
        const QVariantList palette = view.palette().objects();
        // Thirteen tokens and the twelve spaces between them.
        ASSERT_EQ(palette.size(), 25);
        QStringList keys;
        for (qsizetype i = 0; i < palette.size(); ++i) {
            // Tokens sit at the even positions, separators at the odd ones.
            if (i % 2) {
                EXPECT_EQ(palette.at(i), QVariant(u" "_s));
                continue;
            }
            const MVToken token = palette.at(i).value<MVToken>();
            EXPECT_FALSE(token.option.has_value()) << token.key.toStdString();
            keys.append(token.key);
        }
        EXPECT_EQ(keys, (QStringList{u"name"_s, u"title"_s, u"date"_s, u"gross"_s, u"mxNet"_s, u"tax"_s,
                                     u"currencyCode"_s, u"contact"_s, u"category"_s, u"tags"_s, u"notes"_s,
                                     u"paymentDate"_s, u"uid"_s}));
        for (const auto &row : rows) {
            SCOPED_TRACE(row.resetButton);
            TokenField &field = view.field(row.which);
            // Typed text joins the template once the editing ends.
            field.setFocus();
            // The text has to go behind the template's last object, because the check below looks
            // at the end of the stored list.
            field.moveCursor(QTextCursor::End);
            QTest::keyClicks(&field, u" x"_s);
            // Nothing needs to be stored while typing goes on; ending the editing is what writes
            // the field.
            mxEndEditing(&view);
            // The setting holds a serialized list of texts and tokens, so it is unpacked before
            // its last entry is compared.
            const std::optional<QVariant> typed = mxKelvaraDataUnserialize((settings().*row.stored)());
            ASSERT_TRUE(typed);
            EXPECT_EQ(typed->toList().constLast(), QVariant(u" x"_s));
            // The reset button puts the default back, and the field shows it.
            auto *reset = view.findChild<QPushButton *>(QString::fromLatin1(row.resetButton));
            ASSERT_TRUE(reset);
            reset->click();
            // The setting changes within the click itself; only the field needs another turn of
            // the event loop.
            EXPECT_EQ((settings().*row.stored)(), row.makeDefault());
            processPostedEvents(); // the context announces its changes on the next turn
            // Comparing the serialized form covers texts, tokens and their order in one step.
            EXPECT_EQ(mxKelvaraDataSerialize(field.objects()), row.makeDefault());
            // The reset of the name is the same step; it replaces what is
            // typed meanwhile.
            field.setFocus();
            // The editing is left open on purpose: the pending "y" must not be written over the
            // default afterwards.
            QTest::keyClicks(&field, u"y"_s);
            (view.*row.reset)();
            EXPECT_EQ((settings().*row.stored)(), row.makeDefault());
        }
        view.field(TemplatesSettingsView::fileName).setFocus();
        // Leaves this one template different from its default, so that the reopened library cannot
        // pass by showing the default.
        QTest::keyClicks(&view.field(TemplatesSettingsView::fileName), u"_copy"_s);
        EXPECT_TRUE(writeTestImage(view, u"library-settings/templates"_s));
        mxEndEditing(&view);
    }
    // Read before reopen() replaces the library that settings() refers to.
    const std::optional<QString> typed = settings().sTemplateExport();
    reopen();
    EXPECT_EQ(settings().sTemplateExport(), typed);
    TemplatesSettingsView view(library);
    EXPECT_EQ(mxKelvaraDataSerialize(view.field(TemplatesSettingsView::fileName).objects()), typed);
}

TEST_F(LibrarySettingsTabsTest, TheTemplatesTabFollowsAChangeFromAnotherDevice)
{
    TemplatesSettingsView view(library);
    view.show();
    // Mixes plain text with a token, so that both kinds have to survive the sync and the way
    // through the field.
    const QString reason = mxKelvaraDataSerialize(QVariantList{u"Invoice "_s, QVariant::fromValue(MVToken{
        u"MVToken"_s, u"Reference"_s, u"name"_s, std::nullopt})});
    changeOnSecondDevice([&](SettingsSchema &s) { s.setSTemplateBankReason(reason); });
    EXPECT_EQ(mxKelvaraDataSerialize(view.field(TemplatesSettingsView::bankReason).objects()), reason);
}

TEST_F(LibrarySettingsTabsTest, TheFoldersTabHostsTheWatchedFolders)
{
    ObservedFoldersSettingsView view(library);
    view.resize(640, 520);
    view.show();
    // The pane keeps its height of 400 inside a view of 520.
    EXPECT_EQ(view.foldersPane().height(), 400);
    EXPECT_TRUE(writeTestImage(view, u"library-settings/folders"_s));
}

// Gives each entry a new id, so entries with equal texts stay distinct. Without `userInfo` the
// entry carries an invalid QVariant and therefore no link.
UserLogEntry entry(UserLogLevel level, const QString &message, const QDateTime &date, QVariant userInfo = {})
{
    return UserLogEntry{QUuid::createUuid(), date, level, message, std::move(userInfo)};
}

TEST_F(LibrarySettingsTabsTest, TheLogListsByFilterWithTheDateOncePerDay)
{
    UserLogStore &store = *library->userLog();
    store.clear(); // the notes of the opening
    const QDate day(2026, 3, 2);
    const QUrl help(u"https://example.org/help#import"_s);
    // The three entries cover both questions at once: two fall on one day and the third on the
    // next, and they carry a URL, nothing, and a text that is not a URL.
    store.append(entry(UserLogLevel::info, u"Imported 3 files"_s, QDateTime(day, QTime(9, 0)), help));
    store.append(entry(UserLogLevel::warn, u"A file could not be read"_s, QDateTime(day, QTime(9, 5))));
    store.append(entry(UserLogLevel::info, u"Next day"_s, QDateTime(day.addDays(1), QTime(8, 0)), u"not a link"_s));
    LogSettingsView view(library);
    view.resize(640, 480);
    view.show();

    // Column 1 holds the date text; it is read again after each change of the filter.
    const auto dates = [&view] {
        QStringList texts;
        for (int row = 0; row < view.list().rowCount(); ++row)
            texts.append(view.list().item(row, 1)->text());
        return texts;
    };
    // value() gives an empty string for an empty list, so the row count can be checked after this
    // line.
    const QString fullFirst = dates().value(0);
    // More than ten characters together with the hour means that date and time are both there. The
    // later checks compare lengths only, which keeps them independent of the exact date format.
    EXPECT_TRUE(fullFirst.contains(u"09"_s) && fullFirst.size() > 10) << fullFirst.toStdString();
    QStringList shown = dates();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_LT(shown.at(1).size(), fullFirst.size()) << "the same day: the time alone";
    EXPECT_EQ(shown.at(2).size(), fullFirst.size()) << "the next day: date and time";
    EXPECT_TRUE(view.list().cellWidget(0, LogSettingsView::linkColumn)) << "a URL is a help link";
    EXPECT_FALSE(view.list().cellWidget(1, LogSettingsView::linkColumn));
    EXPECT_FALSE(view.list().cellWidget(2, LogSettingsView::linkColumn)) << "a text is no link";
    EXPECT_TRUE(writeTestImage(view, u"library-settings/log"_s));

    // The first row of a filtered list shows its date, whatever came before.
    view.setFilter(UserLogFilter::warnAndError);
    // The warning was the second row of its day and showed only the time; now that it comes first
    // it needs the full date.
    shown = dates();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).size(), fullFirst.size());
    // No entry is an error, so the list gives way to the empty text while the log still holds
    // three entries. The clear button goes by the log, not by the filtered list.
    view.setFilter(UserLogFilter::errorOnly);
    EXPECT_TRUE(view.list().isHidden());
    EXPECT_FALSE(view.emptyText().isHidden());
    EXPECT_TRUE(view.clearButton().isEnabled()) << "the log itself is not empty";
}

TEST_F(LibrarySettingsTabsTest, AUserWarningIsAProblemUntilTheLogIsCleared)
{
    // Also makes the count of exactly one problem below possible.
    library->userLog()->clear(); // the notes of the opening
    LogSettingsView view(library);
    view.show();
    EXPECT_FALSE(view.clearButton().isEnabled());
    EXPECT_FALSE(view.emptyText().isHidden());
    // Goes through the program's logger rather than the store, so the handler installed in SetUp()
    // has to carry it into this library's log.
    log.userWarning(u"The scan could not be read"_s);
    // Column 2 holds the message.
    const auto listed = [&view] {
        QStringList messages;
        for (int row = 0; row < view.list().rowCount(); ++row)
            messages.append(view.list().item(row, 2)->text());
        return messages;
    };
    // The entry does not have to be there when userWarning() returns, so the list is polled while
    // events run.
    ASSERT_TRUE(processEventsUntil([&] { return listed().contains(u"The scan could not be read"_s); }))
        << listed().join(u'\n').toStdString();
    // Counts what the library's log holds, apart from what the view lists.
    EXPECT_EQ(userLogProblemCount(*library), 1) << listed().join(u'\n').toStdString();
    EXPECT_TRUE(library->userLog()->hasWarningsOrErrors());

    // One click has to empty the store, the problem count and the list, and then disable the
    // button, as nothing is left to clear.
    QTest::mouseClick(&view.clearButton(), Qt::LeftButton);
    EXPECT_EQ(userLogProblemCount(*library), 0);
    EXPECT_FALSE(library->userLog()->hasWarningsOrErrors());
    EXPECT_EQ(view.list().rowCount(), 0);
    EXPECT_FALSE(view.clearButton().isEnabled());
}

TEST_F(LibrarySettingsTabsTest, SupportOpensTheFormWithThePreferences)
{
    QStringList asked;
    // Replaces the form with a recorder. The flag and the optional thread become words, so a
    // single list comparison covers all five arguments.
    LogSettingsView::setSupportForm([&asked](const QString &body, const QString &hint, const QString &category,
                                             bool includePreferences, const std::optional<QString> &threadId) {
        asked = {body, hint, category, includePreferences ? u"preferences"_s : u"none"_s,
                 threadId.value_or(u"no thread"_s)};
    });
    LogSettingsView view(library);
    view.supportButton().click();
    // The hook is static and outlives this test, while the recorder refers to the local `asked`;
    // it has to be removed before that goes out of scope.
    LogSettingsView::setSupportForm({});
    EXPECT_EQ(asked, (QStringList{QString(), QString(), u"support"_s, u"preferences"_s, u"no thread"_s}));
}

// A library made by the creation code whose first transaction is then cut short.
class DamagedLibraryTest : public LibrarySettingsTabsTest
{
protected:
    // Takes the place of the base class's SetUp() without calling it: the handler is therefore
    // installed again, and the library opened is the one created here instead of `package`.
    void SetUp() override
    {
        harness.services.makeUserLogHandler = [](Library &opened) {
            return std::make_shared<UserLogHandler>(opened.userLog());
        };
        ASSERT_TRUE(m_folder.isValid());
        const QUrl url = QUrl::fromLocalFile(m_folder.filePath(u"Damaged.kelvara-space"_s));
        const Result<CreatedLibrary> created = createNewLibrary(url, NewLibrarySettings{u"EUR"_s, {}, std::nullopt});
        ASSERT_TRUE(created.ok()) << created.error().message.toStdString();
        // Opened while still intact; the damage comes afterwards, so that it is the check and not
        // the opening that meets it.
        open(url);
        // Asks for the transaction with index 0 of the client that created the library, and gets
        // its path as parts relative to the package.
        const Result<QStringList> path = syncTransactionPath(*library->storage(), created.value().clientId, 0);
        ASSERT_TRUE(path.ok());
        QFile file(m_folder.filePath(u"Damaged.kelvara-space/"_s + path.value().join(u'/')));
        // ReadWrite keeps the existing content, whereas WriteOnly alone would empty the file. The
        // resize then leaves the first ten bytes, a transaction that begins but cannot be parsed.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(10));
    }

private:
    // Destroyed before the members of the base class, which is fine because TearDown() has closed
    // the library by then.
    QTemporaryDir m_folder;
};

TEST_F(DamagedLibraryTest, VerifyRunsOnceAndListsTheDamage)
{
    LogSettingsView view(library);
    view.show();
    view.verifyButton().click();
    // The check goes on over later turns of the event loop, so its running state can be seen right
    // after the click.
    EXPECT_TRUE(view.isVerifying());
    EXPECT_FALSE(view.verifyButton().isEnabled());
    // Called directly, because the disabled button would swallow a click and prove nothing about
    // the method.
    view.verify(); // a second press while it runs starts nothing
    ASSERT_TRUE(processEventsUntil([&] { return !view.isVerifying(); }));
    processPostedEvents(); // the last findings' queued entries
    EXPECT_TRUE(view.verifyButton().isEnabled());
    QStringList messages;
    for (const UserLogEntry &e : library->userLog()->entries())
        messages.append(e.message);
    // The starting message appears once for each run, so a count of one shows that the second call
    // was ignored.
    EXPECT_EQ(messages.count(u"Verify: Starting library integrity check..."_s), 1) << messages.join(u'\n').toStdString();
    const auto damage = std::find_if(library->userLog()->entries().cbegin(), library->userLog()->entries().cend(),
                                     [](const UserLogEntry &e) {
                                         return e.message.startsWith(u"Verify: Failed to parse transaction "_s);
                                     });
    ASSERT_NE(damage, library->userLog()->entries().cend()) << messages.join(u'\n').toStdString();
    // A warning is enough to count as a problem. The total is only bounded from below, since one
    // cut transaction may lead to further findings.
    EXPECT_EQ(damage->level, UserLogLevel::warn);
    EXPECT_GE(userLogProblemCount(*library), 1);
}

} // namespace
} // namespace kelvara::test
