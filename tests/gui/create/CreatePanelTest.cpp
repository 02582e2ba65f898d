// The creation panel and its form: rows per mode, tax-rate pills, the
// strength meter, the checks of a chosen target, the Trash, the switch of
// the storage type, and when the caller hears of the panel.
#include "gui/create/LibraryCreatePanel.h"
#include "gui/create/MxLibraryCreateDialog.h"
#include "gui/create/MxLibraryCreateView.h"
#include "gui/create/PasswordStrengthMeter.h"

#include "core/create/PasswordStrength.h"
#include "core/foundation/text/Localization.h"
#include "support/Files.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using Row = CreateFormRow;

// As text keys, "19" sorts before "7". The map's own order is thus not the numeric one, which lets
// the pill test tell the two apart.
QMap<QString, TaxRate> germanRates()
{
    return {{QStringLiteral("19"), TaxRate{19}}, {QStringLiteral("7"), TaxRate{7}}};
}

// Lists the Trash in the user's data folder, hidden entries included. It may hold items from other
// tests or runs, so callers look for a name instead of comparing the whole list.
QStringList trashedNames()
{
    const QString files =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    return QDir(files).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Whether every widget of the form that belongs to a row is shown exactly
// when the row is: the rows the user sees.
QList<Row> rowsOnScreen(const MxLibraryCreateView &form)
{
    // One widget stands for each row. The probes have to keep the order of
    // `visibleCreateFormRows`, since the lists are compared with their order. `isVisible()` is
    // true only if the parents are shown as well, so the form must be on screen before this is
    // called.
    QList<Row> rows;
    const std::pair<Row, QWidget *> probes[] = {
        {Row::storageType, form.storageTypePicker()},    {Row::currency, form.currencyPicker()},
        {Row::taxRates, form.newTaxRateField()},         {Row::useEncryption, form.encryptionSwitch()},
        {Row::password, form.passwordField()},           {Row::passwordConfirm, form.passwordConfirmField()},
        {Row::strengthMeter, form.strengthMeter()},
    };
    for (const auto &[row, widget] : probes) {
        if (widget->isVisible())
            rows.append(row);
    }
    return rows;
}

TEST(LibraryCreateForm, ShowsTheRowsOfEachModeAndRendersThem)
{
    const struct {
        const char *name;
        StateCreateMode mode;
        bool stripHistory, repairMode, encryption, debug;
    } cases[] = {
        {"create", StateCreateMode::create, false, false, false, false},
        {"create-encrypted", StateCreateMode::create, false, false, true, false},
        {"fake", StateCreateMode::fake, false, false, false, false},
        {"migrate", StateCreateMode::migrate, false, false, true, false},
        {"duplicate-repair-debug", StateCreateMode::duplicate, false, true, false, true},
        {"duplicate-stripped", StateCreateMode::duplicate, true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StateCreate state(QStringLiteral("EUR"), germanRates());
        state.setMode(c.mode);
        state.setStripHistory(c.stripHistory);
        state.setRepairMode(c.repairMode);
        MxLibraryCreateView form(state, c.debug);
        // The height is only a start; the real one is taken from the size hint once the rows are
        // settled.
        form.resize(520, 10);
        form.show();
        // Switched after the form is shown, unlike the other settings, so the encrypted cases also
        // prove that an open form adds its password rows when the state changes.
        state.setUseEncryption(c.encryption);
        form.resize(520, form.sizeHint().height());

        QList<Row> expected;
        // The model may list rows that have no probe widget, so the expectation is cut down to the
        // seven that `rowsOnScreen` can see. The full list is compared through `shownRows()`
        // below.
        for (const Row row : visibleCreateFormRows(state, c.debug)) {
            if (row == Row::storageType || row == Row::currency || row == Row::taxRates || row == Row::useEncryption
                || row == Row::password || row == Row::passwordConfirm || row == Row::strengthMeter)
                expected.append(row);
        }
        EXPECT_EQ(rowsOnScreen(form), expected);
        EXPECT_EQ(form.shownRows(), visibleCreateFormRows(state, c.debug));
        EXPECT_TRUE(test::writeTestImage(form, QStringLiteral("library-create-form-") + QString::fromLatin1(c.name)));
    }
}

TEST(LibraryCreateForm, TypedRatesBecomeSortedPillsAndReturnStaysInTheForm)
{
    StateCreate state(QStringLiteral("EUR"), germanRates());
    LibraryCreatePanel panel(state, false);
    panel.show();
    MxLibraryCreateView &form = *panel.form();
    QLineEdit *field = form.newTaxRateField();

    const struct {
        // An accepted rate empties the field, a refused one leaves the text to be corrected. "10,7
        // %" is taken as 10.7, with a comma and a percent sign; 0 and 101 are refused while 100 is
        // still accepted.
        const char *typed;
        const char *fieldAfter;
    } inputs[] = {
        {"10,7 %", ""}, {"0", "0"}, {"101", "101"}, {"abc", "abc"}, {"100", ""},
    };
    for (const auto &input : inputs) {
        SCOPED_TRACE(input.typed);
        // A refused text is still there from the round before, and the next one would be typed
        // behind it.
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(input.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromUtf8(input.fieldAfter));
        EXPECT_TRUE(panel.isVisible()) << "Return adds the rate; it does not accept the panel";
    }
    const QString thin = QStringLiteral("\u2009%");
    // The two rates from the start and the two accepted ones, ordered by value. Sorted as text
    // they would read 10.7, 100, 19, 7.
    EXPECT_EQ(form.taxRatePillTexts(),
              (QStringList{QStringLiteral("7") + thin, QStringLiteral("10.7") + thin, QStringLiteral("19") + thin,
                           QStringLiteral("100") + thin}));
    field->clear();
    test::writeTestImage(panel, QStringLiteral("library-create-panel-rates"));

    // `keys()` returns a list of its own, so removing rates from the state does not disturb the
    // loop.
    for (const QString &key : state.taxRates().keys())
        form.removeTaxRate(key);
    EXPECT_TRUE(state.taxRates().isEmpty());
    EXPECT_TRUE(form.taxRatePillTexts().isEmpty());
}

TEST(PasswordStrengthMeter, TheFillMovesToANewStrengthOverAThirdOfASecond)
{
    PasswordStrengthMeter meter;
    meter.setStrength(0.8, QString());
    QVariantAnimation *move = meter.fillAnimation();
    EXPECT_EQ(move->duration(), 300);
    EXPECT_EQ(move->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_EQ(meter.caption(), lc(QStringLiteral("s.passwordStrengthStrong"))) << "the caption does not wait";
    // The clock of the animation is set by hand, so no real time passes. InOutQuad is exactly half
    // done at half time, so 150 of 300 ms on the way from 0 to 0.8 shows 0.4.
    move->setCurrentTime(150);
    EXPECT_NEAR(meter.displayedFill(), 0.4, 1e-9);

    // A change midway starts from where the fill is.
    meter.setStrength(0.2, QString());
    // At time 0 the new move must show 0.4, the fill at the moment of the change, and neither the
    // old goal 0.8 nor an empty bar. At 300 ms it has arrived at 0.2.
    move->setCurrentTime(0);
    EXPECT_NEAR(meter.displayedFill(), 0.4, 1e-9);
    move->setCurrentTime(300);
    EXPECT_NEAR(meter.displayedFill(), 0.2, 1e-9);
}

TEST(LibraryCreateForm, EncryptionFocusesThePasswordAndTheMeterFollowsBothFields)
{
    StateCreate state(QStringLiteral("EUR"), {});
    MxLibraryCreateView form(state, false);
    form.show();
    // A widget reports focus only in the active window, so the check of the password field below
    // depends on this.
    QApplication::setActiveWindow(&form);
    form.encryptionSwitch()->click();
    EXPECT_TRUE(state.useEncryption());
    EXPECT_TRUE(form.passwordField()->hasFocus());

    QTest::keyClicks(form.passwordField(), QStringLiteral("abcdefgh"));
    EXPECT_EQ(state.password(), QStringLiteral("abcdefgh"));
    EXPECT_NEAR(form.strengthMeter()->strength(), 0.45, 1e-9);
    EXPECT_EQ(form.strengthMeter()->caption(), lc(QStringLiteral("s.passwordStrengthFair")));

    // As long as the password but different in the last letter: the caption must go by the content
    // and not by the length.
    QTest::keyClicks(form.passwordConfirmField(), QStringLiteral("abcdefgX"));
    EXPECT_EQ(form.strengthMeter()->caption(), lc(QStringLiteral("s.passwordMismatch")));
    test::writeTestImage(form, QStringLiteral("library-create-form-mismatch"));

    // Once the two fields agree, the mismatch text has to give way to the strength again.
    form.passwordConfirmField()->clear();
    QTest::keyClicks(form.passwordConfirmField(), QStringLiteral("abcdefgh"));
    EXPECT_EQ(form.strengthMeter()->caption(), lc(QStringLiteral("s.passwordStrengthFair")));

    form.encryptionSwitch()->click();
    EXPECT_FALSE(form.passwordField()->isVisible());
    EXPECT_EQ(state.password(), QStringLiteral("abcdefgh")) << "hidden fields keep what was typed";
}

class LibraryCreatePanelTest : public ::testing::Test
{
protected:
    LibraryCreatePanelTest()
    {
        MxLibraryCreateDialog::Environment environment;
        environment.defaultTaxRates = germanRates;
        environment.debug = [] { return false; };
        environment.startFolder = [this] { return m_root.path(); };
        m_dialog.setEnvironment(environment);
    }

    QString path(const QString &name) const { return m_root.filePath(name); }
    // Presents the panel; the completion notes each call.
    LibraryCreatePanel &present(bool isFolder, StateCreateMode mode = StateCreateMode::create,
                                const std::optional<QString> &name = std::nullopt)
    {
        // Only stores the completion; it runs when a panel is accepted. The returned reference is
        // good until that panel is finished or replaced by the next call.
        m_dialog.present(isFolder, mode, std::nullopt, std::nullopt, name,
                         [this](const QUrl &url, const std::shared_ptr<StateCreate> &state) {
                             // Appended rather than overwritten, so a second call for the same
                             // panel, or one from a cancelled panel, shows up in the list.
                             m_completed.append(url);
                             // Holding the shared pointer lets a test read the settings after the
                             // dialog has let go of its panel.
                             m_state = state;
                         });
        return *m_dialog.currentPanel();
    }
    // Types `name` into the panel's name field and presses its Save button.
    static void chooseName(LibraryCreatePanel &panel, const QString &name)
    {
        panel.nameField()->setText(name);
        panel.accept();
    }

    QTemporaryDir m_root;
    MxLibraryCreateDialog m_dialog;
    QList<QUrl> m_completed;
    std::shared_ptr<StateCreate> m_state;
};

TEST_F(LibraryCreatePanelTest, RefusedTargetsKeepThePanelOpenWithTheirText)
{
    // The first case types just "Taxes"; it meets this folder only because the package extension
    // is added before the target is checked.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Taxes.kelvara-space"))));
    ASSERT_TRUE(test::writeFile(path(QStringLiteral("Letters/2024.pdf")), "%PDF"));

    const struct {
        const char *name;
        bool isFolder, encryption;
        const char *typed;
        const char *text;
    } cases[] = {
        {"existing package", false, false, "Taxes", "library.create.overwrite.library"},
        {"folder with files", true, false, "Letters", "library.create.overwrite.folder"},
        {"encryption without password", false, true, "New", "s.passwordMismatch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal leaves the panel open, so each round after the first also replaces the one
        // before it.
        LibraryCreatePanel &panel = present(c.isFolder);
        m_dialog.currentState()->setUseEncryption(c.encryption);
        chooseName(panel, QString::fromUtf8(c.typed));
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.refusalText(), lc(QString::fromUtf8(c.text)));
        // A refused target is not kept as the choice, although its name still stands in the field.
        EXPECT_FALSE(panel.chosenURL());
        test::writeTestImage(panel, QStringLiteral("library-create-panel-refused"));
    }
    EXPECT_TRUE(m_completed.isEmpty());
    // The refusal must come before anything is moved: the file is still in its place with its old
    // content.
    EXPECT_EQ(test::readFile(path(QStringLiteral("Letters/2024.pdf"))), QByteArray("%PDF"));
}

TEST_F(LibraryCreatePanelTest, AcceptedItemsGoToTheTrashBeforeTheCallerRuns)
{
    // A folder whose only content is hidden is accepted, in contrast to "Letters" with its visible
    // file in the test above.
    ASSERT_TRUE(test::writeFile(path(QStringLiteral("Old/.hidden")), "x"));
    ASSERT_TRUE(test::writeFile(path(QStringLiteral("Old.kelvara-space.txt")), "x"));

    LibraryCreatePanel &panel = present(true);
    m_dialog.currentState()->setCurrency(QStringLiteral("CHF"));
    chooseName(panel, QStringLiteral("Old"));
    ASSERT_EQ(m_completed, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("Old")))});
    // The completion here creates nothing, so the path is free once the old folder has been moved
    // away, and the caller can write its library there.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Old"))));
    EXPECT_TRUE(trashedNames().contains(QStringLiteral("Old")));
    ASSERT_TRUE(m_state);
    EXPECT_EQ(m_state->currency(), QStringLiteral("CHF"));
    EXPECT_FALSE(m_state->isPackage());
    EXPECT_FALSE(m_dialog.currentPanel()) << "the dialog forgets the panel";

    LibraryCreatePanel &package = present(false);
    chooseName(package, QStringLiteral("Fresh"));
    // A package gets its extension when the panel is accepted; the plain folder "Old" above kept
    // its name as typed.
    EXPECT_EQ(m_completed.last(), QUrl::fromLocalFile(path(QStringLiteral("Fresh.kelvara-space"))));
    EXPECT_TRUE(m_state->isPackage());
}

TEST_F(LibraryCreatePanelTest, TheStorageTypeSwitchKeepsFolderAndNameAndAdjustsTheExtension)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Sub"))));
    // The name is proposed without the extension, and the panel adds it because a package is the
    // starting type.
    LibraryCreatePanel &panel = present(false, StateCreateMode::duplicate, QStringLiteral("Taxes copy"));
    EXPECT_EQ(panel.nameFieldText(), QStringLiteral("Taxes copy.kelvara-space"));
    panel.setDirectory(path(QStringLiteral("Sub")));
    const QRect place = panel.geometry();

    // The panel starts as a package, so the steps take the extension off, put it back and take it
    // off again. This shows that it is neither doubled nor left behind.
    const struct {
        bool isPackage;
        const char *name;
    } steps[] = {{false, "Taxes copy"}, {true, "Taxes copy.kelvara-space"}, {false, "Taxes copy"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        QComboBox *picker = panel.form()->storageTypePicker();
        picker->setCurrentIndex(step.isPackage ? 0 : 1);
        // Qt sends `activated` only when a user picks an entry, not on `setCurrentIndex`, so the
        // test has to emit it for the form to notice the choice.
        Q_EMIT picker->activated(picker->currentIndex());
        // The switch has to change the open panel itself. A new one would lose the folder, the
        // name and the place on screen that are compared below.
        EXPECT_EQ(&panel, m_dialog.currentPanel());
        EXPECT_EQ(m_dialog.currentState()->isPackage(), step.isPackage);
        EXPECT_EQ(panel.nameFieldText(), QString::fromUtf8(step.name));
        EXPECT_EQ(QDir(panel.directory()).absolutePath(), QDir(path(QStringLiteral("Sub"))).absolutePath());
        EXPECT_EQ(panel.geometry(), place);
    }
    // Accepted without typing again: the last step left a plain folder, so the result is "Taxes
    // copy" below "Sub" without an extension.
    panel.accept();
    EXPECT_EQ(m_completed, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("Sub/Taxes copy")))});
}

TEST_F(LibraryCreatePanelTest, TabGoesFromTheNameToTheFormAndOnToTheEncryption)
{
    LibraryCreatePanel &panel = present(false);
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(panel.nameField()->hasFocus());
    MxLibraryCreateView &form = *panel.form();
    // With encryption off the password fields are hidden and take no part, so the walk ends at the
    // switch.
    const QList<QWidget *> expected{form.storageTypePicker(), form.currencyPicker(), form.newTaxRateField(),
                                    form.encryptionSwitch()};
    for (QWidget *next : expected) {
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended, and one wrong stop shifts all that follow.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Space turns the switch on, which shows the password fields and moves the focus to the first
    // of them without another Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), form.passwordField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.passwordConfirmField());
}

TEST_F(LibraryCreatePanelTest, CancelAndAReplacedPanelNeverCallTheCaller)
{
    present(false).reject();
    EXPECT_FALSE(m_dialog.currentPanel());

    LibraryCreatePanel *first = &present(false);
    // Becomes null if the replaced panel is deleted, where a plain pointer would dangle. The check
    // below accepts both a panel already deleted and one only hidden so far.
    QPointer<LibraryCreatePanel> firstWatch = first;
    LibraryCreatePanel &second = present(true);
    EXPECT_NE(firstWatch.data(), &second);
    EXPECT_TRUE(!firstWatch || !firstWatch->isVisible());
    chooseName(second, QStringLiteral("Second"));
    // Exactly one entry: neither the cancelled panel nor the replaced one has reached the
    // completion.
    EXPECT_EQ(m_completed, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("Second")))});
}

} // namespace
} // namespace kelvara
