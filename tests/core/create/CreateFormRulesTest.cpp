// The rules of the creation panel and its form: password strength, typed
// tax rates, which rows show, and which targets the panel accepts.
#include "core/create/CreateFormRows.h"
#include "core/create/CreateTargetCheck.h"
#include "core/create/CurrencyChoices.h"
#include "core/create/PasswordStrength.h"
#include "core/create/StateCreate.h"
#include "core/create/TaxRateInput.h"

#include "support/Files.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using Row = CreateFormRow;

// The rows fit a sum: 0.05 per character up to 0.3, plus 0.15 for lower case, 0.2 for other signs,
// and 0.35 for upper case and digits together. So "ABC1" gives 0.2 + 0.35 = 0.55, and "aB3$xY"
// reaches 1 with six characters: 0.3 + 0.15 + 0.35 + 0.2.
TEST(PasswordStrength, ScoresLengthAndCharacterClasses)
{
    const struct {
        const char *name;
        QString password;
        double strength;
        PasswordStrengthLevel level;
    } cases[] = {
        {"empty", QString(), 0, PasswordStrengthLevel::weak},
        {"one sign", QStringLiteral("!"), 0.25, PasswordStrengthLevel::fair},
        {"three lower-case letters", QStringLiteral("abc"), 0.3, PasswordStrengthLevel::fair},
        {"a letter outside A to Z counts as other", QStringLiteral("\u00e9"), 0.25, PasswordStrengthLevel::fair},
        {"six characters of all four classes", QStringLiteral("aB3$xY"), 1, PasswordStrengthLevel::strong},
        {"long, of all four classes, capped", QStringLiteral("aB3$aB3$aB3$aB3$aB3$aB3$"), 1,
         PasswordStrengthLevel::strong},
        {"lower and upper case and digits", QStringLiteral("abcDEF12"), 0.8, PasswordStrengthLevel::strong},
        {"upper case and digits", QStringLiteral("ABC1"), 0.55, PasswordStrengthLevel::good},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(passwordStrength(c.password), c.strength);
        // The level is taken from the computed score, not from the expected one, so a score that
        // slips across a band edge shows here as well. The single sign sits right on such an edge,
        // at 0.25.
        EXPECT_EQ(passwordStrengthLevel(passwordStrength(c.password)), c.level);
    }
    // Eight lower-case letters: 0.3 + 0.15, a hair under 0.45 in binary.
    EXPECT_NEAR(passwordStrength(QStringLiteral("abcdefgh")), 0.45, 1e-9);
    EXPECT_EQ(passwordStrengthLevel(passwordStrength(QStringLiteral("abcdefgh"))), PasswordStrengthLevel::fair);
}

TEST(PasswordStrength, BandsAndTheirLabels)
{
    // A lower edge belongs to the band above it: 0.2499 is still weak, 0.25 is already fair. The
    // other edges, 0.5 and 0.75, are bracketed the same way, and both ends of the scale are
    // covered.
    const struct {
        double strength;
        const char *label;
    } cases[] = {
        {0, "s.passwordStrengthWeak"},   {0.2499, "s.passwordStrengthWeak"}, {0.25, "s.passwordStrengthFair"},
        {0.4999, "s.passwordStrengthFair"}, {0.5, "s.passwordStrengthGood"},  {0.7499, "s.passwordStrengthGood"},
        {0.75, "s.passwordStrengthStrong"}, {1, "s.passwordStrengthStrong"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.strength);
        EXPECT_EQ(passwordStrengthLabelKey(passwordStrengthLevel(c.strength)), QString::fromLatin1(c.label));
    }
}

// Having no message doesn't mean the password is valid: two empty fields give no key here, yet
// StateCreate::isPasswordValid() refuses them once encryption is on. The comparison is
// case-sensitive.
TEST(PasswordStrength, MismatchOnlyWithBothFieldsFilled)
{
    const struct {
        const char *password, *confirm;
        bool mismatch;
    } cases[] = {
        {"", "", false}, {"secret", "", false}, {"", "secret", false}, {"secret", "secret", false},
        {"secret", "Secret", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.confirm);
        EXPECT_EQ(passwordMismatchKey(QString::fromUtf8(c.password), QString::fromUtf8(c.confirm)),
                  c.mismatch ? QStringLiteral("s.passwordMismatch") : QString());
    }
}

// With encryption off the two fields are ignored, even when they differ. With it on they must be
// equal and also filled, so equality alone is not enough.
TEST(StateCreate, PasswordIsValidWithoutEncryptionOrWhenBothFieldsMatch)
{
    const struct {
        const char *name;
        bool encryption;
        const char *password, *confirm;
        bool valid;
    } cases[] = {
        {"no encryption, no password", false, "", "", true},
        {"no encryption, fields differ", false, "a", "b", true},
        {"encryption, empty password", true, "", "", false},
        {"encryption, fields differ", true, "secret", "secreT", false},
        {"encryption, fields match", true, "secret", "secret", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StateCreate state(QStringLiteral("EUR"), {});
        state.setUseEncryption(c.encryption);
        state.setPassword(QString::fromUtf8(c.password));
        state.setPasswordConfirm(QString::fromUtf8(c.confirm));
        EXPECT_EQ(state.isPasswordValid(), c.valid);
        // The typed password comes back whenever encryption is on, even while the fields differ
        // ("secret" against "secreT"), so a caller has to ask isPasswordValid() first. With
        // encryption off, text left in the field is withheld.
        EXPECT_EQ(state.effectivePassword(), c.encryption ? QString::fromUtf8(c.password) : QString());
    }
}

TEST(StateCreate, StartsWithTheGivenCurrencyOrUSDAndTellsChanges)
{
    EXPECT_EQ(StateCreate(QString(), {}).currency(), QStringLiteral("USD"));
    StateCreate state(QStringLiteral("CHF"), {{QStringLiteral("8.1"), TaxRate{8.1}}});
    EXPECT_EQ(state.currency(), QStringLiteral("CHF"));
    EXPECT_EQ(state.fakeCount(), 250);
    EXPECT_TRUE(state.isPackage());
    // The description lists the map key before the rate's number; both read 8.1 here because the
    // key is the rate written as text.
    EXPECT_EQ(state.taxRatesDescription(), QStringLiteral("{8.1: 8.1}"));

    // Setters announce real changes only. Of the five calls below, three alter something: the
    // package switch, the repair switch and the removal of 8.1. That gives changes == 3, while
    // isPackageChanged fires once, carrying the new value false.
    int changes = 0;
    QList<bool> packageValues;
    QObject::connect(&state, &StateCreate::changed, [&] { ++changes; });
    QObject::connect(&state, &StateCreate::isPackageChanged, [&](bool value) { packageValues.append(value); });
    state.setIsPackage(true); // unchanged: nothing told
    state.setIsPackage(false);
    state.setRepairMode(true);
    state.removeTaxRate(QStringLiteral("19")); // not there: nothing told
    state.removeTaxRate(QStringLiteral("8.1"));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(packageValues, QList<bool>{false});
    EXPECT_TRUE(state.taxRates().isEmpty());
}

TEST(TaxRateInput, ReadsTypedRates)
{
    // The accepted range excludes 0 and includes 100. The key is normalised text with a decimal
    // point and at most four decimals, while the rate keeps its full precision: "2.56789" is
    // stored under "2.5679" but still counts as 2.56789. "1e1" is refused although a general
    // number parser would read it as 10.
    const struct {
        const char *typed;
        std::optional<QString> key; // none: refused
        double rate;
    } cases[] = {
        {"19", QStringLiteral("19"), 19},
        {"7,5", QStringLiteral("7.5"), 7.5},
        {"7.5%", QStringLiteral("7.5"), 7.5},
        {" 7,5 % ", QStringLiteral("7.5"), 7.5},
        {"0.5", QStringLiteral("0.5"), 0.5},
        {"100", QStringLiteral("100"), 100},
        {"2.56789", QStringLiteral("2.5679"), 2.56789},
        {"0", std::nullopt, 0},
        {"-5", std::nullopt, 0},
        {"100.01", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"%", std::nullopt, 0},
        {"abc", std::nullopt, 0},
        {"19abc", std::nullopt, 0},
        {"1e1", std::nullopt, 0},
        {"1.2.3", std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<TypedTaxRate> read = readTypedTaxRate(QString::fromUtf8(c.typed));
        // This must be an ASSERT: once it passes, a value that was read guarantees an expected
        // key, which makes the dereference of c.key below defined. For refused rows the rate
        // column is filler and is never compared.
        ASSERT_EQ(read.has_value(), c.key.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->key, *c.key);
        EXPECT_DOUBLE_EQ(read->rate.rate, c.rate);
    }
}

TEST(TaxRateInput, AddTaxRateReplacesByKeyAndEmptiesTheFieldOnlyOnSuccess)
{
    QMap<QString, TaxRate> rates{{QStringLiteral("19"), TaxRate{19}}, {QStringLiteral("7"), TaxRate{7}}};
    // 101 lies above the range, so the map stays as it was and the text remains in the field,
    // where it can be corrected.
    QString typed = QStringLiteral("101");
    EXPECT_FALSE(addTaxRate(rates, typed));
    EXPECT_EQ(typed, QStringLiteral("101"));
    EXPECT_EQ(rates.size(), 2);

    // "19,0 %" normalises to the key "19", which the map already holds, so the entry is replaced
    // and the size stays 2.
    typed = QStringLiteral("19,0 %");
    EXPECT_TRUE(addTaxRate(rates, typed));
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(rates.size(), 2);

    typed = QStringLiteral("10,7");
    EXPECT_TRUE(addTaxRate(rates, typed));
    typed = QStringLiteral("2.5");
    EXPECT_TRUE(addTaxRate(rates, typed));
    // A QMap orders its keys as text, which would give 10.7, 19, 2.5, 7. This function has to
    // order by the number instead, so the rates read from low to high.
    EXPECT_EQ(taxRateKeysByRate(rates),
              (QStringList{QStringLiteral("2.5"), QStringLiteral("7"), QStringLiteral("10.7"), QStringLiteral("19")}));
    EXPECT_EQ(taxRatePillText(rates.value(QStringLiteral("10.7"))), QStringLiteral("10.7\u2009%"));
}

// Lists are compared with their order, so moving a row in the form fails here just as adding or
// dropping one does.
TEST(CreateFormRows, RowsPerModeAndSwitch)
{
    const struct {
        const char *name;
        StateCreateMode mode;
        // A switch that is set can still be without effect: in the last case repairMode and debug
        // are both on, but stripHistory wins and removes the repair rows, adding stripOriginal.
        // The password rows follow the encryption switch alone; passwordWarning is listed even
        // though both fields are empty in these states.
        bool stripHistory, repairMode, encryption, debug;
        QList<Row> rows;
    } cases[] = {
        {"new library", StateCreateMode::create, false, false, false, false,
         {Row::storageType, Row::currency, Row::taxRates, Row::useEncryption}},
        {"sample library", StateCreateMode::fake, false, false, false, false,
         {Row::storageType, Row::currency, Row::taxRates, Row::fakeCount, Row::useEncryption}},
        {"migration with encryption", StateCreateMode::migrate, false, false, true, false,
         {Row::storageType, Row::useEncryption, Row::password, Row::passwordConfirm, Row::strengthMeter,
          Row::passwordWarning}},
        {"copy", StateCreateMode::duplicate, false, false, false, false,
         {Row::storageType, Row::stripHistory, Row::repairMode, Row::openAfter, Row::useEncryption}},
        {"copy in repair mode, debug", StateCreateMode::duplicate, false, true, false, true,
         {Row::storageType, Row::stripHistory, Row::repairMode, Row::reimportOrphans, Row::keepMissingAssetLinks,
          Row::openAfter, Row::useEncryption}},
        {"copy without history hides the repair rows", StateCreateMode::duplicate, true, true, false, true,
         {Row::storageType, Row::stripHistory, Row::stripOriginal, Row::openAfter, Row::useEncryption}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StateCreate state(QStringLiteral("EUR"), {});
        state.setMode(c.mode);
        state.setStripHistory(c.stripHistory);
        state.setRepairMode(c.repairMode);
        state.setUseEncryption(c.encryption);
        EXPECT_EQ(visibleCreateFormRows(state, c.debug), c.rows);
    }
}

TEST(CurrencyChoices, TheFormOffersTheFixedListInOrder)
{
    const QStringList &codes = libraryCurrencyChoices();
    // The size is asserted first because first() and last() must not be called on an empty list.
    // The exact count also means that any addition to the list has to be repeated here.
    ASSERT_EQ(codes.size(), 321);
    EXPECT_EQ(codes.first(), QStringLiteral("ADP"));
    EXPECT_EQ(codes.last(), QStringLiteral("ZWR"));
    // Sorting a copy and comparing proves the order by code unit, though it wouldn't notice a code
    // listed twice.
    QStringList sorted = codes;
    sorted.sort();
    EXPECT_EQ(codes, sorted);
    for (const char *code : {"EUR", "USD", "CHF", "DASH", "DOGE"})
        EXPECT_TRUE(codes.contains(QString::fromLatin1(code))) << code;
}

// The targets the panel meets, made in a temporary folder.
class CreateTargetCheckTest : public ::testing::Test
{
protected:
    // Builds the URL without looking at the disk, so it also serves for names that don't exist.
    QUrl at(const QString &name) const { return QUrl::fromLocalFile(m_root.filePath(name)); }
    // A failed ASSERT inside a helper leaves only the helper; the calling test records the failure
    // and runs on.
    void write(const QString &relative) const { ASSERT_TRUE(test::writeFile(m_root.filePath(relative), "x")); }
    // mkpath() creates missing parents too, so "Plain library/transactions" makes both levels in
    // one call.
    void folder(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(m_root.filePath(relative))); }
    // The names in the Trash of the test's home, whatever their place.
    static QStringList trashedNames()
    {
        const QString files = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                              + QStringLiteral("/Trash/files");
        // Hidden is needed to list names that begin with a dot, and System to list broken links;
        // without these flags such entries would be missing.
        return QDir(files).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The fixture is built anew for each test, so each one starts with an empty folder, which is
    // deleted with it.
    QTemporaryDir m_root;
};

TEST_F(CreateTargetCheckTest, RefusesInTheOrderOfTheChecks)
{
    using Code = CreateTargetRefusal::Code;
    // This folder stays empty, yet is refused as an existing library: the name is enough for a
    // package. "Plain library" has no such ending and is recognised by what it contains. It also
    // counts as a folder with files, so the library check has to come before that one.
    folder(QStringLiteral("Library.kelvara-space"));
    folder(QStringLiteral("Plain library/transactions"));
    folder(QStringLiteral("Letters"));
    write(QStringLiteral("Letters/2024.pdf"));
    folder(QStringLiteral("Only hidden"));
    write(QStringLiteral("Only hidden/.directory"));
    folder(QStringLiteral("Empty"));
    write(QStringLiteral("notes.txt"));
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("Letters")), m_root.filePath(QStringLiteral("Link"))));

    const struct {
        const char *name;
        QUrl url;
        bool passwordValid;
        std::optional<Code> refusal;
    } cases[] = {
        {"nothing there", at(QStringLiteral("New.kelvara-space")), true, std::nullopt},
        {"invalid password first", at(QStringLiteral("New.kelvara-space")), false, Code::passwordMismatch},
        {"invalid password before an existing library", at(QStringLiteral("Library.kelvara-space")), false,
         Code::passwordMismatch},
        {"a package", at(QStringLiteral("Library.kelvara-space")), true, Code::existingLibrary},
        {"a library folder", at(QStringLiteral("Plain library")), true, Code::existingLibrary},
        {"a folder with files", at(QStringLiteral("Letters")), true, Code::nonEmptyFolder},
        {"a link to a folder with files", at(QStringLiteral("Link")), true, Code::nonEmptyFolder},
        {"a folder with only hidden files", at(QStringLiteral("Only hidden")), true, std::nullopt},
        {"an empty folder", at(QStringLiteral("Empty")), true, std::nullopt},
        {"a file", at(QStringLiteral("notes.txt")), true, std::nullopt},
        {"no file URL", QUrl(QStringLiteral("https://example.org/x")), true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StateCreate state(QStringLiteral("EUR"), {});
        // Encryption switched on with both password fields empty is already invalid, so nothing
        // needs typing to provoke the password refusal.
        state.setUseEncryption(!c.passwordValid);
        const std::optional<CreateTargetRefusal> refusal = checkCreateTarget(c.url, &state);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value());
        if (refusal) {
            EXPECT_EQ(refusal->code, *c.refusal);
        }
    }
    // The same folder is refused as nonEmptyFolder in the table above; without a state no check
    // applies at all.
    EXPECT_FALSE(checkCreateTarget(at(QStringLiteral("Letters")), nullptr)) << "no state: accepted";
    StateCreate state(QStringLiteral("EUR"), {});
    state.setUseEncryption(true);
    // Compares the whole refusal, including the message key. The mismatch key is reported even
    // though the two fields are equal, both being empty.
    EXPECT_EQ(checkCreateTarget(at(QStringLiteral("New")), &state),
              (CreateTargetRefusal{CreateTargetRefusal::Code::passwordMismatch, QStringLiteral("s.passwordMismatch")}));
}

TEST_F(CreateTargetCheckTest, AcceptedItemsGoToTheTrash)
{
    folder(QStringLiteral("Only hidden"));
    write(QStringLiteral("Only hidden/.directory"));
    write(QStringLiteral("notes.txt"));
    // Both items are among the targets the check accepts although something is there, so they have
    // to be moved away before a library can take their place.
    for (const QString &name : {QStringLiteral("Only hidden"), QStringLiteral("notes.txt")}) {
        SCOPED_TRACE(name.toStdString());
        QString error;
        EXPECT_TRUE(moveTargetToTrash(at(name), &error)) << error.toStdString();
        EXPECT_FALSE(somethingExistsAt(at(name).toLocalFile()));
        EXPECT_TRUE(trashedNames().contains(name));
    }
    // Having nothing to move counts as success, so a caller needn't test for existence first. The
    // error argument can be left out.
    EXPECT_TRUE(moveTargetToTrash(at(QStringLiteral("Never there"))));
}

} // namespace
} // namespace kelvara
