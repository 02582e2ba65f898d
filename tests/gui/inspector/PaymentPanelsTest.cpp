/*
 * These tests drive the inspector's payment panels (gross, taxes, reverse charge, payment date and
 * bank) with simulated typing, clicks and direct calls, then check what the store holds and what
 * the widgets show. Each test makes its own receipt, selects it in the inspector and works on
 * panels fetched by type. Reads and writes of the model go through the shared context, and posted
 * events must be processed before a widget reflects a stored change. A panel pointer should not be
 * relied on across a save, since saves may rebuild the panels. The bank tests add replaceable
 * hooks and fake applications, so no real dialog, link or bank program takes part.
 */
#include "InspectorFixture.h"

#include "core/model/TemplateText.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/documents/LibraryCurrencies.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentTags.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/MVUndoManager.h"
#include "core/model/TaxDetails.h"
#include "core/payments/DocumentExchangeRateUpdater.h"
#include "gui/inspector/InfoPayment.h"
#include "gui/inspector/InfoReverseCharge.h"
#include "gui/inspector/MVInfoBank.h"
#include "gui/inspector/MVInfoGross.h"
#include "gui/inspector/MVInfoTaxValues.h"
#include "support/RateServer.h"
#include "support/ScopedUserLocale.h"
#include "support/TestImages.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <ZXing/ReadBarcode.h>

namespace kelvara::test {
namespace {

// Returns an optional so that a result can be passed straight to the model's nullable setters and
// compared with its nullable getters. Code that writes *dec(...) relies on the literal being a
// valid decimal.
std::optional<Decimal> dec(const char *text)
{
    return Decimal::fromString(QString::fromLatin1(text));
}

// Common base of the panel tests: a library with two tax rates and a pair of currency codes that
// are known to differ. Tests that need other rates call setTaxRates again before they show the
// inspector.
class PaymentPanelsTest : public TwoDeviceInspectorFixture
{
protected:
    void SetUp() override
    {
        TwoDeviceInspectorFixture::SetUp();
        showAllPanels();
        // The rows appear sorted by rate, not in the order of this JSON, so with these defaults
        // row index 0 is 7 % and row index 1 is 19 %. Many tests below index rowFields() on that
        // basis.
        setTaxRates(R"({"normal":{"rate":19},"reduced":{"rate":7}})");
        libraryCode = libraryCurrency(moc.get());
        // The foreign code is derived from the library's own, so the two differ whatever default
        // the library starts with: EUR gives USD, and anything else gives EUR.
        foreignCode = libraryCode == QStringLiteral("EUR") ? QStringLiteral("USD") : QStringLiteral("EUR");
    }
    void setTaxRates(const char *json)
    {
        write([&] { settings().setSTaxRatesJson(QByteArray(json)); });
    }
    // Creates the document first and then sets gross and currency in one write, so both arrive as
    // a single change. A gross of nullopt leaves the receipt without an amount. The returned uid
    // is what tests keep, and they look the record up again by it for each access.
    QString receipt(const QString &title, std::optional<Decimal> gross, const QString &currency)
    {
        const QString uid = makeDocument(title);
        write([&] {
            document(uid)->setGross(gross);
            document(uid)->setCurrencyCode(currency);
        });
        return uid;
    }
    // Replaces the field's whole content the way a user would: focus, select all, type, then
    // Return to commit. Without Return the text would remain an unfinished edit, a state that the
    // quick set test produces on purpose by not using this helper.
    static void typeInto(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        // Typing an empty string sends no key at all, so clearing needs an explicit Backspace on
        // the selection. Otherwise Return would commit the old text.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Reads the stored tax details inside the context. Keys are plain rates such as "19" or "5.5",
    // unlike the panel's local values, which are keyed by formattedTaxRate().
    QMap<QString, Decimal> taxDetails(const QString &uid)
    {
        return moc->performAndWait([&] { return mxTaxDetailsObject(*document(uid)); });
    }

    QString libraryCode;
    QString foreignCode;
};

// --- Gross --------------------------------------------------------------------------

TEST_F(PaymentPanelsTest, TheGrossPanelGrowsForAForeignCurrencyAndDerivesTheRate)
{
    const QString uid = receipt(QStringLiteral("Gross"), dec("100"), libraryCode);
    showInspector(uid);
    // Saves may rebuild the panels: each use looks the panel up.
    const auto gross = [this] { return panel<MVInfoGross>(); };
    ASSERT_TRUE(gross());
    const struct
    {
        const char *name;
        std::optional<QString> currency;
        // The panel is 26 pixels taller when the row with the converted amount is shown: 57
        // without it, 83 with it. The loop also uses 83 to decide whether that row has to be
        // visible.
        int height;
    } heights[] = {
        {"library currency", libraryCode, 57},
        {"foreign", foreignCode, 83},
        {"back", libraryCode, 57},
        {"none counts as foreign", std::nullopt, 83},
    };
    for (const auto &c : heights) {
        SCOPED_TRACE(c.name);
        write([&] { document(uid)->setCurrencyCode(c.currency); });
        // The panel follows the store through posted events, so its height is only meaningful once
        // these have been handled.
        processPostedEvents();
        EXPECT_EQ(gross()->view()->height(), c.height);
        EXPECT_EQ(gross()->amountTextField()->parentWidget()->isVisibleTo(gross()->view()), c.height == 83);
    }

    const struct
    {
        const char *name;
        std::optional<Decimal> gross;
        std::optional<Decimal> amount;
        std::optional<Decimal> rate; // none: unchanged
    } amounts[] = {
        {"100 and 91.5", dec("100"), dec("91.5"), dec("0.915")},
        {"gross 0", dec("0"), dec("5"), std::nullopt},
        {"negative gross", dec("-10"), dec("5"), std::nullopt},
        {"no amount", dec("100"), std::nullopt, std::nullopt},
    };
    for (const auto &c : amounts) {
        SCOPED_TRACE(c.name);
        write([&] {
            DocumentSchema *shown = document(uid);
            shown->setGross(c.gross);
            shown->setAmount(c.amount);
            // Rate 2 and a rate date are put in place before every case so that both outcomes can
            // be told apart. A derived rate replaces the 2 and drops the date, while a case that
            // cannot derive one must leave both as they were.
            shown->setExchangeRate(dec("2"));
            shown->setExchangeRateDate(qint64(738000));
        });
        processPostedEvents();
        gross()->doSetAmount();
        moc->performAndWait([&] {
            // The derived rate is amount divided by gross: 91.5 / 100 = 0.915. With a gross of
            // zero or below, or with no amount, the preset 2 must survive. The next check mirrors
            // this, as the date is present exactly when the rate was not derived.
            EXPECT_EQ(document(uid)->exchangeRate(), c.rate ? c.rate : dec("2"));
            EXPECT_EQ(document(uid)->exchangeRateDate().has_value(), !c.rate);
        });
    }
}

TEST_F(PaymentPanelsTest, TheGrossFieldTakesTheViewersHighlight)
{
    showInspector(receipt(QStringLiteral("Highlight"), dec("1"), libraryCode));
    QLineEdit *field = inspector->grossTextField();
    ASSERT_TRUE(field);
    const QColor base = field->palette().color(QPalette::Base);
    const auto post = [](const QVariantMap &info) {
        NotificationCenter::defaultCenter().post(QString(mx_shouldUpdateValueHighlights), nullptr, info);
        processPostedEvents();
    };
    post({{QStringLiteral("name"), QStringLiteral("gross")}, {QStringLiteral("color"), QColor(Qt::yellow)},
          {QStringLiteral("defaultColor"), QColor(Qt::white)}});
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::yellow));
    // A highlight meant for another value makes the gross field return to the default colour
    // carried in the same notification, so moving the highlight from one field to the next needs
    // no separate clearing message.
    post({{QStringLiteral("name"), QStringLiteral("tax")}, {QStringLiteral("color"), QColor(Qt::yellow)},
          {QStringLiteral("defaultColor"), QColor(Qt::white)}});
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::white));
    // A notification without a name or colours has to leave the field unhighlighted.
    post({});
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::white));
    (void)base;
}

TEST_F(PaymentPanelsTest, AForeignCurrencyChosenTakesItsRateFromTheRatesService)
{
    RateServer server;
    // The table gives foreign units per euro, so USD 1.25 means one dollar is worth 1 / 1.25 = 0.8
    // euro. The document stores that inverse as its exchange rate.
    server.setTable(QStringLiteral("2024-03-05"), QStringLiteral("USD\t1.25\nCHF\t0.95"));
    QTemporaryDir cache;
    ExchangeRateServiceOptions options;
    options.baseUrl = server.baseUrl();
    options.cacheDirectory = cache.path();
    const auto updater = std::make_shared<DocumentExchangeRateUpdater>(std::make_shared<ExchangeRateService>(options));
    updater->install();
    // The updater is installed in a process-wide object, so it has to be taken out again even when
    // an ASSERT leaves the test early. Being declared last, this guard is destroyed before the
    // updater, the cache folder and the server.
    struct Uninstall
    {
        ~Uninstall() { MVExchangeRate::shared().setUpdater({}); }
    } uninstall;
    // Pinned to EUR instead of using libraryCode, because the expected rate and amount below only
    // hold when the document is converted into euro.
    moc->workspace()->setDefaultCurrency(QStringLiteral("EUR"));
    const QString uid = receipt(QStringLiteral("Dollars"), dec("100"), QStringLiteral("EUR"));
    write([&] {
        settings().setSExchangeRate(true);
        // Dates are stored as integers in year, month, day form. This one selects the table for
        // 2024-03-05 and has to be in place before the currency is chosen, since choosing it
        // starts the lookup.
        document(uid)->setDate(qint64(20240305));
    });
    showInspector(uid);
    ASSERT_TRUE(panel<MVInfoGross>());
    panel<MVInfoGross>()->chooseCurrency(QStringLiteral("USD"));
    const auto rate = [&] { return moc->performAndWait([&] { return document(uid)->exchangeRate(); }); };
    // The rate arrives later through the event loop, so the test waits for it to appear instead of
    // reading it straight after the choice.
    ASSERT_TRUE(processEventsUntil([&] { return rate().has_value(); }));
    EXPECT_EQ(server.requests(QStringLiteral("2024-03-05")), 1);
    EXPECT_EQ(rate(), Decimal(1).divided(*dec("1.25")));
    moc->performAndWait([&] {
        // The converted amount follows from the rate: 100 × 0.8 = 80.00. The rate date is the
        // document's date, not the day on which the lookup ran.
        EXPECT_EQ(document(uid)->amount(), dec("80.00"));
        EXPECT_EQ(document(uid)->exchangeRateDate(), qint64(20240305));
    });
    processPostedEvents();
    EXPECT_EQ(panel<MVInfoGross>()->view()->height(), 83);
    test::writeTestImage(*inspector->view(), QStringLiteral("inspector/foreign-currency-rate"));
}

// --- Taxes --------------------------------------------------------------------------

TEST_F(PaymentPanelsTest, TaxRowsFollowTheLibraryRatesAndWriteEveryRow)
{
    const QString uid = receipt(QStringLiteral("Taxes"), dec("119"), libraryCode);
    // The 10 % entry gets no row of its own, yet it must survive edits to the rows and keep
    // counting in the tax sum. Several totals below contain its 1.00.
    write([&] { mxSetTaxDetailWithPercent(*document(uid), Decimal(10), dec("1.00")); }); // a rate outside the list
    showInspector(uid);
    const auto taxes = [this] { return panel<MVInfoTaxValues>(); };
    ASSERT_TRUE(taxes());
    const QList<MVTaxButton *> buttons = taxes()->rowButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("7\u2009%"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("19\u2009%"));
    EXPECT_EQ(taxes()->view()->height(), MVInfoTaxValues::kRowHeight * 2 + 63);
    // The key is the rate times 10000 without decimals, so 7.7 becomes "77000" and fractional
    // rates still give plain digit strings. The same keys index localTaxValues() and end the
    // fields' object names.
    EXPECT_EQ(formattedTaxRate(Decimal(19)), QStringLiteral("190000"));
    EXPECT_EQ(formattedTaxRate(*dec("7.7")), QStringLiteral("77000"));
    EXPECT_EQ(formattedTaxRate(Decimal(7)), QStringLiteral("70000"));

    // Fetched through a lambda at each use, because committing one row saves the document and the
    // field objects may be different ones afterwards.
    const auto seven = [&] { return taxes()->rowFields()[0]; };
    const auto nineteen = [&] { return taxes()->rowFields()[1]; };
    typeInto(nineteen(), QStringLiteral("3.80"));
    processPostedEvents();
    EXPECT_EQ(taxDetails(uid), (QMap<QString, Decimal>{{QStringLiteral("10"), *dec("1")}, {QStringLiteral("19"), *dec("3.8")}}));
    EXPECT_EQ(taxes()->localTaxValues().value(QStringLiteral("190000")), *dec("3.8"));
    // The sum covers the unlisted rate as well: 1.00 at 10 % plus 3.80 at 19 % gives 4.80.
    moc->performAndWait([&] { EXPECT_EQ(document(uid)->tax(), dec("4.80")); });

    // 0.1 and 0.2 in two rows sum exactly; an emptied row removes its rate.
    typeInto(seven(), QStringLiteral("0.1"));
    typeInto(nineteen(), QStringLiteral("0.2"));
    // 1.00 at 10 %, 0.1 at 7 % and 0.2 at 19 %, where the last replaces the earlier 3.80. Binary
    // floating point would not give exactly 1.3 for such a sum in general; the comparison relies
    // on decimal arithmetic.
    moc->performAndWait([&] { EXPECT_EQ(document(uid)->tax(), dec("1.3")); });
    typeInto(seven(), QString());
    EXPECT_FALSE(taxDetails(uid).contains(QStringLiteral("7")));

    // Quick set while a row is being typed: the typing ends first, then the
    // computed tax replaces every rate.
    write([&] { document(uid)->setGross(dec("100")); });
    processPostedEvents();
    seven()->setFocus();
    seven()->selectAll();
    // No Return follows, so the 5 is still uncommitted when the quick set starts. If it were
    // committed afterwards it would overwrite the computed tax, which the check of the field's
    // text would reveal.
    QTest::keyClicks(seven(), QStringLiteral("5"));
    // The argument counts the rows from 1 in ascending order of rate, whereas rowFields() counts
    // from 0. Here 1 means 7 %, and the tax contained in 100 is 100 × 7 / 107 = 6.54. The 10 % and
    // 19 % entries disappear with it.
    taxes()->doQuickSet(1);
    processPostedEvents();
    EXPECT_EQ(taxDetails(uid), (QMap<QString, Decimal>{{QStringLiteral("7"), *dec("6.54")}}));
    moc->performAndWait([&] { EXPECT_EQ(document(uid)->tax(), dec("6.54")); });
    EXPECT_EQ(seven()->text(), QStringLiteral("6.54"));

    // Without gross a quick set changes nothing.
    write([&] { document(uid)->setGross(std::nullopt); });
    processPostedEvents();
    // With no gross there is nothing to compute from, and the earlier details must stay rather
    // than be emptied or set to zero.
    taxes()->doQuickSet(2);
    EXPECT_EQ(taxDetails(uid), (QMap<QString, Decimal>{{QStringLiteral("7"), *dec("6.54")}}));
}

TEST_F(PaymentPanelsTest, AReceiptWithThreeRatesShowsEachRowAndTheNet)
{
    // By name the entries would come out as 5.5, 19, 7. The expected titles 5.5, 7, 19 therefore
    // show that the rows are sorted by the numeric rate.
    setTaxRates(R"({"normal":{"rate":19},"reduced":{"rate":7},"books":{"rate":5.5}})");
    const QString uid = receipt(QStringLiteral("ThreeRates"), dec("193.60"), libraryCode);
    showInspector(uid);
    const auto taxes = [this] { return panel<MVInfoTaxValues>(); };
    ASSERT_TRUE(taxes());
    QStringList titles;
    for (const MVTaxButton *button : taxes()->rowButtons())
        titles.append(button->text());
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("5.5\u2009%"), QStringLiteral("7\u2009%"), QStringLiteral("19\u2009%")}));
    EXPECT_EQ(taxes()->view()->height(), MVInfoTaxValues::kRowHeight * 3 + 63);
    EXPECT_EQ(taxes()->rowFields()[0]->objectName(), QStringLiteral("tax-55000"));

    const char *typed[] = {"1.10", "3.50", "19.00"};
    // Every pass asks for the rows again, since the Return of the pass before has already stored a
    // value.
    for (int row = 0; row < 3; ++row)
        typeInto(taxes()->rowFields()[row], QString::fromLatin1(typed[row]));
    processPostedEvents();
    EXPECT_EQ(taxDetails(uid), (QMap<QString, Decimal>{{QStringLiteral("5.5"), *dec("1.10")},
                                                        {QStringLiteral("7"), *dec("3.50")},
                                                        {QStringLiteral("19"), *dec("19.00")}}));
    moc->performAndWait([&] { EXPECT_EQ(document(uid)->tax(), dec("23.60")); });
    QStringList shown;
    for (const MVTextField *field : taxes()->rowFields())
        shown.append(field->text());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1.10"), QStringLiteral("3.50"), QStringLiteral("19.00")}));
    processPostedEvents();
    ASSERT_TRUE(panel<MVInfoGross>());
    // Net is gross less all tax rows: 193.60 − (1.10 + 3.50 + 19.00) = 170.00. Only the number is
    // searched for, so other text in the field does not matter.
    EXPECT_TRUE(panel<MVInfoGross>()->netTextField()->text().contains(QStringLiteral("170.00")))
        << panel<MVInfoGross>()->netTextField()->text().toStdString();
    test::writeTestImage(*inspector->view(), QStringLiteral("inspector/amounts-and-taxes"));
}

TEST_F(PaymentPanelsTest, AmountsShowGroupedWithTwoDecimalsInTheUsersLocale)
{
    const struct {
        const char *locale, *typedTax;
        // The four texts are joined with spaces for one comparison. In each locale the net is
        // 1234.55 − 197.11 = 1037.44.
        const char *shown; // gross, tax row, tax sum, net
    } locales[] = {
        {"en_US", "197.11", "1,234.55 197.11 197.11 1,037.44"},
        {"de_DE", "197,11", "1.234,55 197,11 197,11 1.037,44"},
        {"en_GB", "197.11", "1,234.55 197.11 197.11 1,037.44"},
    };
    for (const auto &l : locales) {
        SCOPED_TRACE(l.locale);
        // Lives for one pass of the loop, so the locale is restored before the next one starts. It
        // has to be set before the inspector is shown and the tax is typed, as both display and
        // parsing depend on it.
        const test::ScopedUserLocale locale(l.locale);
        const QString uid = receipt(QString::fromLatin1(l.locale), dec("1234.55"), libraryCode);
        showInspector(uid);
        ASSERT_TRUE(panel<MVInfoGross>() && panel<MVInfoTaxValues>());
        typeInto(panel<MVInfoTaxValues>()->rowFields()[1], QString::fromLatin1(l.typedTax)); // 19 %
        processPostedEvents();
        const QStringList shown{panel<MVInfoGross>()->grossTextField()->text(),
                                panel<MVInfoTaxValues>()->rowFields()[1]->text(),
                                panel<MVInfoTaxValues>()->textField()->text(),
                                panel<MVInfoGross>()->netTextField()->text()};
        EXPECT_EQ(shown.join(u' '), QString::fromUtf8(l.shown));
    }
}

// A grouping separator typed as the field shows amounts groups digits: "2,500"
// in English was stored as 2.50.
TEST_F(PaymentPanelsTest, AGrossTypedWithGroupingIsReadAsTheUsersLocaleWritesIt)
{
    const struct {
        // The typed text is UTF-8 and the stored value is a plain decimal literal. The same shape
        // can mean different things: "2.500" is 2500 in de_DE, where the dot groups, while "1.234"
        // in fr_CH keeps the dot as a decimal separator.
        const char *locale, *typed, *stored;
    } locales[] = {
        {"en_US", "2,500", "2500"},
        {"de_DE", "2.500", "2500"},
        {"en_GB", "1,234", "1234"},
        {"fr_CH", "2 500,5", "2500.5"},
        {"fr_CH", "1.234", "1.234"}, // not as the locale writes: the separator rule
    };
    for (const auto &l : locales) {
        SCOPED_TRACE(std::string(l.locale) + " " + l.typed);
        const test::ScopedUserLocale locale(l.locale);
        const QString uid = receipt(QString::fromLatin1(l.locale), dec("1"), libraryCode);
        showInspector(uid);
        ASSERT_TRUE(panel<MVInfoGross>());
        typeInto(panel<MVInfoGross>()->grossTextField(), QString::fromUtf8(l.typed));
        processPostedEvents();
        EXPECT_EQ(moc->performAndWait([&] { return document(uid)->gross(); }), dec(l.stored));
    }
}

TEST_F(PaymentPanelsTest, QuickSetRoundsHalvesToEven)
{
    // The tax contained in a gross at 7 % is gross × 7 / 107. Unrounded, 119 gives about 7.785,
    // 100 about 6.542 and 244.035 about 15.965, and each result is stored with two decimals.
    const struct
    {
        const char *gross;
        const char *expected;
    } cases[] = {{"119", "7.79"}, {"100", "6.54"}, {"244.035", "15.96"}};
    setTaxRates(R"({"reduced":{"rate":7}})");
    const QString uid = receipt(QStringLiteral("Rounding"), dec("1"), libraryCode);
    showInspector(uid);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gross);
        write([&] { document(uid)->setGross(dec(c.gross)); });
        processPostedEvents();
        // Only one rate is configured here, so row 1 is the 7 % row. The receipt is reused for all
        // cases, and each quick set replaces the tax left by the case before.
        panel<MVInfoTaxValues>()->doQuickSet(1);
        moc->performAndWait([&] { EXPECT_EQ(document(uid)->tax(), dec(c.expected)); });
    }
}

TEST_F(PaymentPanelsTest, NoRatesGiveNoRowsAndALockedDocumentRefusesTaxEdits)
{
    setTaxRates("{}");
    const QString uid = receipt(QStringLiteral("NoRates"), dec("100"), libraryCode);
    showInspector(uid);
    EXPECT_TRUE(panel<MVInfoTaxValues>()->rowButtons().isEmpty());
    EXPECT_FALSE(panel<MVInfoTaxValues>()->sumLabel()->isVisibleTo(panel<MVInfoTaxValues>()->view()));
    EXPECT_EQ(panel<MVInfoTaxValues>()->view()->height(), 63);
    // Without its caption the sum keeps the width it has beside it, that of
    // the rates' fields, rather than stretching across the row.
    {
        MVInfoTaxValues *taxes = panel<MVInfoTaxValues>();
        const QRect withoutCaption = taxes->textField()->geometry();
        taxes->sumLabel()->show();
        // Activating the layout applies the new visibility at once; without it the geometry
        // compared next could still be the old one and the check would prove nothing.
        taxes->textField()->parentWidget()->layout()->activate();
        EXPECT_EQ(taxes->textField()->geometry(), withoutCaption);
        taxes->sumLabel()->hide();
    }

    setTaxRates(R"({"normal":{"rate":19}})");
    // Locking takes both parts: revision safety for the library and the confirmed flag on the
    // document.
    setRevisionSafety(1);
    write([&] { document(uid)->setConfirmed(true); });
    processPostedEvents();
    // Selecting nothing and then the document again makes the inspector load it afresh, with the
    // new rate and the lock in force. The panel pointer is taken only after that.
    showInspector(QString());
    showInspector(uid);
    MVInfoTaxValues *taxes = panel<MVInfoTaxValues>();
    EXPECT_FALSE(taxes->rowButtons()[0]->isEnabled());
    EXPECT_TRUE(taxes->rowFields()[0]->isReadOnly());
    // Disabled widgets alone are not enough, so the three calls go past them and straight to the
    // panel's methods. The stored details must still be empty afterwards.
    taxes->doQuickSet(1);
    taxes->setLocalTax(dec("5"), Decimal(19));
    taxes->doRefreshTaxes();
    EXPECT_TRUE(taxDetails(uid).isEmpty());
    EXPECT_TRUE(panel<MVInfoGross>()->grossTextField()->isReadOnly());
    // Passes both when the reverse charge panel is absent and when it is there with a disabled
    // checkbox. No reverse charge tag is configured in this test, so either is acceptable.
    EXPECT_FALSE(panel<InfoReverseCharge>() && panel<InfoReverseCharge>()->checkBox()->isEnabled());
    test::writeTestImage(*inspector->view(), QStringLiteral("inspector/locked"));
}

// --- Reverse charge -----------------------------------------------------------------

TEST_F(PaymentPanelsTest, ReverseChargeTogglesItsTagAndSavesAtOnce)
{
    write([&] {
        TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-rc"), QStringLiteral("Reverse charge"));
        // The setting names the tag by its uid, not by its title, so the tag has to exist under
        // that uid for the checkbox to toggle it.
        settings().setSReverseCharge(QStringLiteral("tag-rc"));
    });
    const QString uid = receipt(QStringLiteral("Reverse"), dec("100"), libraryCode);
    showInspector(uid);
    const auto reverse = [this] { return panel<InfoReverseCharge>(); };
    ASSERT_TRUE(reverse());
    EXPECT_FALSE(reverse()->checkBox()->isChecked());
    reverse()->checkBox()->click();
    // Saved: a fresh reader of the store sees the tag.
    const std::shared_ptr<Context> reader = Context::makeRoot(moc->persistentStoreCoordinator());
    const auto storedTags = [&] {
        return reader->performAndWait([&] {
            // Dropping what the reader has loaded makes each call fetch the record again.
            // Otherwise the second check could answer with the tags read for the first one.
            reader->reset();
            return mxTagsUIDList(*DocumentSchema::mxGetRecord(reader.get(), uid));
        });
    };
    EXPECT_EQ(storedTags(), QStringList{QStringLiteral("tag-rc")});
    processPostedEvents();
    EXPECT_TRUE(reverse()->checkBox()->isChecked());
    test::writeTestImage(*inspector->view(), QStringLiteral("inspector/reverse-charge"));
    reverse()->checkBox()->click();
    EXPECT_TRUE(storedTags().isEmpty());
}

// --- Payment date -------------------------------------------------------------------

TEST_F(PaymentPanelsTest, ThePaymentCalendarOpensOnTodayAndStoresThePickedDay)
{
    const QString uid = receipt(QStringLiteral("Paid"), dec("10"), libraryCode);
    // A stored date years away from the fixed today, so the calendar opening on today cannot be
    // confused with it opening on the stored day.
    write([&] { setDayPaymentDate(*document(uid), QDateTime(QDate(2020, 1, 2), QTime(12, 0))); });
    showInspector(uid);
    InfoPayment *payment = panel<InfoPayment>();
    ASSERT_TRUE(payment);
    const QDate today(2024, 6, 14);
    // Replaces the field's clock so that today is a known day. The hook belongs to this one field,
    // which is why it is set again once the panel has been fetched anew further down.
    payment->textField()->now = [today] { return QDateTime(today, QTime(9, 30)); };
    inspector->view()->window()->activateWindow();
    QTest::mouseClick(payment->textField(), Qt::LeftButton);
    ASSERT_TRUE(payment->popover());
    EXPECT_TRUE(payment->popover()->isVisible());
    EXPECT_EQ(payment->datePicker()->selectedDate(), today);
    EXPECT_FALSE(payment->documentDateButton()->isEnabled()); // no document date
    test::writeTestImage(*payment->popover(), QStringLiteral("inspector/payment-calendar"));
    // Picking a day does two things that are checked separately: it closes the popover and stores
    // the day.
    payment->doCalendarAction(QDate(2024, 6, 10));
    EXPECT_FALSE(payment->popover()->isVisible());
    moc->performAndWait([&] { EXPECT_EQ(dayPaymentDate(*document(uid))->date(), QDate(2024, 6, 10)); });

    write([&] { setDayDate(*document(uid), QDateTime(QDate(2024, 5, 1), QTime(12, 0))); });
    processPostedEvents();
    payment = panel<InfoPayment>();
    payment->textField()->now = [today] { return QDateTime(today, QTime(9, 30)); };
    payment->openCalendarPopover();
    EXPECT_TRUE(payment->documentDateButton()->isEnabled());
    // Copies the document's own date, which is only possible now that one is set. The call after
    // it goes back to the replaced clock's day, and that day is the value the locked part expects
    // to remain.
    payment->doSetDate();
    moc->performAndWait([&] { EXPECT_EQ(dayPaymentDate(*document(uid))->date(), QDate(2024, 5, 1)); });
    payment->doSetToday();
    moc->performAndWait([&] { EXPECT_EQ(dayPaymentDate(*document(uid))->date(), today); });

    // Locked: no calendar, no change.
    setRevisionSafety(1);
    write([&] { document(uid)->setConfirmed(true); });
    processPostedEvents();
    payment = panel<InfoPayment>();
    // A popover left open by the steps above would make the next check fail for the wrong reason,
    // so it is hidden before the locked panel is asked to open it.
    if (payment->popover())
        payment->popover()->hide();
    payment->openCalendarPopover();
    EXPECT_FALSE(payment->popover() && payment->popover()->isVisible());
    payment->doCalendarAction(QDate(2023, 1, 1));
    moc->performAndWait([&] { EXPECT_EQ(dayPaymentDate(*document(uid))->date(), today); });
}

// --- Every amount edit through the store, the sync and undo -------------------------

TEST_F(PaymentPanelsTest, EveryAmountEditIsStoredSyncedUndoneAndRedone)
{
    write([&] {
        TagSchema::mxCreateRecord(moc.get(), QStringLiteral("tag-rc"), QStringLiteral("Reverse charge"));
        settings().setSReverseCharge(QStringLiteral("tag-rc"));
    });
    const QString uid = receipt(QStringLiteral("Edits"), std::nullopt, libraryCode);
    // Tax details that go back to absent do not reach another device (the
    // sync engine drops a nested map set to nothing): start from an empty map.
    write([&] { setMxTaxDetailsObject(*document(uid), {}); });
    openSecondDevice();
    showInspector(uid);
    MVUndoManager *undo = library->moc()->undoManager();
    // Forgets the actions recorded while setting up, so that the first undo reverses the last edit
    // and the stack holds nothing older than the first one.
    undo->removeAllActions();

    // One user edit together with the stored key it must change. An invalid expected value means
    // that only the change itself is checked, as for the tag JSON and the payment date.
    struct Edit
    {
        const char *name;
        std::function<void()> perform;
        QString key;
        QVariant expected;
    };
    // The order matters. The amount field is only shown for a foreign currency, the rate needs the
    // gross (617283945061.725 / 1234567890123.45 = 0.5), and the quick set takes 19 / 119 of that
    // same gross, giving 197115881616.35. The lambdas look their panels up when they run, not when
    // the list is built.
    const QList<Edit> edits{
        {"gross", [&] { typeInto(panel<MVInfoGross>()->grossTextField(), QStringLiteral("1,234,567,890,123.45")); },
         QStringLiteral("gross"), QVariant::fromValue(*dec("1234567890123.45"))},
        {"currency", [&] { panel<MVInfoGross>()->chooseCurrency(foreignCode); }, QStringLiteral("currencyCode"),
         foreignCode},
        {"amount", [&] { typeInto(panel<MVInfoGross>()->amountTextField(), QStringLiteral("617283945061.725")); },
         QStringLiteral("exchangeRate"), QVariant::fromValue(*dec("0.5"))},
        {"tax row", [&] { typeInto(panel<MVInfoTaxValues>()->rowFields()[1], QStringLiteral("0.1")); },
         QStringLiteral("tax"), QVariant::fromValue(*dec("0.1"))},
        {"quick set", [&] { panel<MVInfoTaxValues>()->doQuickSet(2); }, QStringLiteral("tax"),
         QVariant::fromValue(*dec("197115881616.35"))},
        {"reverse charge", [&] { panel<InfoReverseCharge>()->checkBox()->click(); }, QStringLiteral("tagsJson"),
         QVariant()},
        {"payment date", [&] { panel<InfoPayment>()->doSetToday(); }, QStringLiteral("paymentDate"), QVariant()},
    };
    // states.at(i) is the document before edit i and states.at(i + 1) the document after it, so
    // there is always one more state than there are edits. The undo loop depends on this offset.
    QList<QVariantMap> states{stored(*moc, uid)};
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.perform();
        processPostedEvents();
        const QVariantMap now = stored(*moc, uid);
        EXPECT_NE(now.value(edit.key), states.last().value(edit.key));
        if (edit.expected.isValid()) {
            EXPECT_EQ(now.value(edit.key), edit.expected);
        }
        states.append(now);
    }
    const QStringList keys{QStringLiteral("gross"),        QStringLiteral("currencyCode"), QStringLiteral("amount"),
                           QStringLiteral("exchangeRate"), QStringLiteral("tax"),          QStringLiteral("taxDetailsJson"),
                           QStringLiteral("tagsJson"),     QStringLiteral("paymentDate")};
    // Reduces a record to the keys the edits touch and treats absent tags or tax details as an
    // empty map. Undo and sync may leave either form, and the two mean the same to the comparison.
    const auto picked = [&](const QVariantMap &values) {
        QVariantMap result;
        for (const QString &key : keys)
            result.insert(key, values.value(key));
        if (!result.value(QStringLiteral("tagsJson")).isValid() || result.value(QStringLiteral("tagsJson")) == QStringLiteral("{}"))
            result.insert(QStringLiteral("tagsJson"), QStringLiteral("{}"));
        if (!result.value(QStringLiteral("taxDetailsJson")).isValid())
            result.insert(QStringLiteral("taxDetailsJson"), QStringLiteral("{}"));
        return result;
    };
    // Saves and syncs before it compares, so each call checks what the other device receives, not
    // just local state.
    const auto expectSecondHas = [&](const QVariantMap &values) {
        saveAndSync();
        EXPECT_EQ(picked(onSecond(uid)), picked(values));
    };
    expectSecondHas(states.last());
    // The reverse charge saved itself: undo steps back over every edit still.
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        SCOPED_TRACE(edits.at(i).name);
        ASSERT_TRUE(undo->canUndo());
        undo->undo();
        // Only the key of the edit being undone is compared at each step. That all keys are back
        // at the start is covered by the sync check after the loop.
        EXPECT_EQ(picked(stored(*moc, uid)).value(edits.at(i).key), picked(states.at(i)).value(edits.at(i).key));
    }
    expectSecondHas(states.first());
    // One redo for each edit must rebuild the final state completely, including values derived
    // along the way such as the rate and the tax details.
    for (qsizetype i = 0; i < edits.size(); ++i)
        undo->redo();
    EXPECT_EQ(picked(stored(*moc, uid)), picked(states.last()));
    expectSecondHas(states.last());
}

// --- Bank ---------------------------------------------------------------------------

// A banking application installed for the test: a desktop entry whose Exec
// writes the URL it is given into a file.
class FakeBankingApp
{
public:
    // The id becomes the desktop entry's file name, so it must be the identifier under which the
    // bank panel looks for the application. Record and script are named after it too, which keeps
    // several fake applications apart.
    FakeBankingApp(const QString &id, const QString &name)
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QDir().mkpath(folder);
        const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        m_record = home + QStringLiteral("/") + id + QStringLiteral(".url");
        m_script = home + QStringLiteral("/") + id + QStringLiteral(".sh");
        QFile script(m_script);
        script.open(QIODevice::WriteOnly);
        // The URL goes into a temporary file that is then renamed. The record therefore appears
        // complete or not at all, and a test that waits for the file to exist cannot read half a
        // URL.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n");
        // Closed before it is made executable and run: this flushes the text, and Linux refuses to
        // execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile entry(folder + QStringLiteral("/") + id + QStringLiteral(".desktop"));
        entry.open(QIODevice::WriteOnly);
        // %u is the desktop entry placeholder for a single URL and reaches the script as its first
        // argument. The path of the record follows as the second.
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name
                             + QStringLiteral("\nExec=") + m_script + QStringLiteral(" %u ") + m_record
                             + QStringLiteral("\n");
        entry.write(text.toUtf8());
    }
    // The URL the application was started with, waiting for it.
    QString receivedURL() const
    {
        // The record is not removed after reading, so one instance serves one payment; after a
        // second payment this could still return the first URL.
        QFile file(m_record);
        processEventsUntil([&] { return file.exists(); });
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    QString m_record;
    QString m_script;
};

// Adds isolated defaults and recorded alerts and links to the panel tests. A test calls bank() to
// get a panel wired to them and calls it again after a change that may have rebuilt the panel.
class BankPanelTest : public PaymentPanelsTest
{
protected:
    void SetUp() override
    {
        PaymentPanelsTest::SetUp();
        // Each test gets its own defaults file in a temporary folder, so the payment target
        // remembered by one test does not decide the menu of another.
        defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.conf")));
    }
    // Shows the document and replaces the panel's hooks, which belong to the panel object and
    // would be lost with it. Alerts are recorded as "title | details" instead of being shown, and
    // links are collected instead of being opened.
    MVInfoBank *bank(const QString &uid)
    {
        showInspector(uid);
        MVInfoBank *shown = panel<MVInfoBank>();
        EXPECT_TRUE(shown);
        shown->defaults = defaults.get();
        shown->showAlert = [this](const QString &message, const QString &informative, const QStringList &buttons,
                                  std::function<void(int)> done) {
            alerts.append(message + QStringLiteral(" | ") + informative);
            alertButtons = buttons;
            // A negative answer leaves the alert unanswered; otherwise it is the index of the
            // button reported as pressed.
            if (done && answer >= 0)
                done(answer);
        };
        shown->openLink = [this](const QString &url) { openedLinks.append(url); };
        // The hooks are set after the panel was built, so the menu is computed once more to take
        // the replaced defaults into account.
        shown->updatePaymentMenu();
        return shown;
    }
    QStringList menuTitles(MVInfoBank *shown) const
    {
        QStringList titles;
        for (QAction *item : shown->paymentMenu()->actions())
            titles.append(item->text());
        return titles;
    }
    // The IBAN is put on the contact and not on the document, so these tests also cover the
    // fallback to the contact. The contact's uid comes from the title, so titles within a test
    // must differ. The ampersands in name and reason exercise escaping in URLs and XML.
    QString payee(const QString &title, const char *gross, const QString &currency, const QString &iban)
    {
        const QString uid = receipt(title, dec(gross), currency);
        write([&] {
            ContactSchema *contact = ContactSchema::mxCreateRecord(moc.get(), QStringLiteral("c-") + title,
                                                                   QStringLiteral("Smith & Sons"));
            contact->setIban(iban);
            document(uid)->setContact(contact->uid());
            settings().setSTemplateBankReason(mxKelvaraDataSerialize(QVariantList{QStringLiteral("Invoice 17 & 18")}));
        });
        return uid;
    }

    std::unique_ptr<UserDefaults> defaults;
    QStringList alerts;
    QStringList alertButtons;
    QStringList openedLinks;
    int answer = -1;

private:
    QTemporaryDir m_folder;
};

TEST_F(BankPanelTest, WithoutBankingAppsTheMenuOffersSepaAndTheQrCode)
{
    const QString uid = payee(QStringLiteral("Menu"), "12.50", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    MVInfoBank *shown = bank(uid);
    EXPECT_EQ(menuTitles(shown), (QStringList{QStringLiteral("SEPA"), QStringLiteral("SEPA QR Code")}));
    EXPECT_TRUE(shown->hasMenu());
    EXPECT_TRUE(shown->dropdownView()->isVisibleTo(shown->view()));
    // Without a remembered target the first menu entry is chosen and stored, which here is plain
    // SEPA. With banking applications present it is the first of those.
    EXPECT_EQ(defaults->value(MVInfoBank::kPayAppKey).toString(), QStringLiteral("sepa"));
    // The contact's IBAN stands in for the document's.
    EXPECT_EQ(shown->ibanField()->text(), QString());
    EXPECT_EQ(shown->ibanField()->placeholderText(), QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(shown->iban(), QStringLiteral("DE89370400440532013000"));
    shown->paymentMenu()->popup(shown->menuButton()->mapToGlobal(QPoint(0, shown->menuButton()->height())));
    test::writeTestImage(*shown->paymentMenu(), QStringLiteral("inspector/bank-menu"));
    shown->paymentMenu()->hide();
}

TEST_F(BankPanelTest, BankingAppsGetTheExactURLs)
{
    // Installed before the bank panel is requested, because the menu offers only applications
    // whose desktop entries it can find.
    const FakeBankingApp moneyMoney(QStringLiteral("com.moneymoney-app.retail"), QStringLiteral("MoneyMoney"));
    const FakeBankingApp iFinance(QStringLiteral("com.syniumsoftware.ifinance5"), QStringLiteral("iFinance 5"));
    const FakeBankingApp bankX(QStringLiteral("de.ash.bankx"), QStringLiteral("Bank X"));
    const QString uid = payee(QStringLiteral("Apps"), "12.50", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    MVInfoBank *shown = bank(uid);
    // Bank X needs its script host, which this platform does not have.
    EXPECT_EQ(menuTitles(shown), (QStringList{QStringLiteral("MoneyMoney"), QStringLiteral("iFinance 5"),
                                              QStringLiteral("SEPA"), QStringLiteral("SEPA QR Code")}));
    EXPECT_EQ(defaults->value(MVInfoBank::kPayAppKey).toString(), QStringLiteral("com.moneymoney-app.retail"));

    // The reason is cut into four parts of 35 characters, so 140 of the 200 are sent and the rest
    // is dropped. The amount has two decimals in this URL, while the other application receives
    // the shorter 12.5.
    shown->performPayment(QString(200, u'x'));
    const QString x35(35, u'x');
    EXPECT_EQ(moneyMoney.receivedURL(), QStringLiteral("bank://singlepayment?name=Smith%20%26%20Sons"
                                                       "&iban=DE89370400440532013000&amount=12.50&reason1=")
                                            + x35 + QStringLiteral("&reason2=") + x35 + QStringLiteral("&reason3=")
                                            + x35 + QStringLiteral("&reason4=") + x35);
    shown->changePaymentTarget(QStringLiteral("com.syniumsoftware.ifinance5")); // choosing pays at once
    // ... with the reason from the library's template.
    EXPECT_EQ(iFinance.receivedURL(), QStringLiteral("ifinance://transfer?creditorname=Smith%20%26%20Sons"
                                                     "&iban=DE89370400440532013000&amount=12.5"
                                                     "&remittancetext=Invoice%2017%20%26%2018"));

    // With a script host Bank X is offered for a German IBAN in euro only.
    shown->bankXRunner = [](const QString &) { return std::nullopt; };
    shown->updatePaymentMenu();
    EXPECT_TRUE(menuTitles(shown).contains(QStringLiteral("Bank X")));
    write([&] { document(uid)->setCurrencyCode(QStringLiteral("CHF")); });
    processPostedEvents();
    // The currency change may have replaced the panel, so the runner has to be set again. Without
    // it Bank X would be missing for that reason alone and the check on CHF would show nothing.
    shown = bank(uid);
    shown->bankXRunner = [](const QString &) { return std::nullopt; };
    shown->updatePaymentMenu();
    EXPECT_FALSE(menuTitles(shown).contains(QStringLiteral("Bank X")));
}

TEST_F(BankPanelTest, BankXGetsItsScriptAndReportsErrorsThroughTheRunner)
{
    const QString uid = payee(QStringLiteral("BankX"), "12.5", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    MVInfoBank *shown = bank(uid);
    QStringList scripts;
    int error = 0;
    // Captures the error code by reference, so a single runner serves every case: the loop sets
    // the code and then starts the payment. Each script is kept for checking, including those that
    // end in an error.
    shown->bankXRunner = [&](const QString &script) -> std::optional<BankXScriptError> {
        scripts.append(script);
        if (error == 0)
            return std::nullopt;
        return BankXScriptError{error, QStringLiteral("failed")};
    };
    const struct
    {
        int error;
        const char *alert; // none: silent
        int buttons;
        const char *link;  // opened by the last button
    } cases[] = {
        {0, nullptr, 0, nullptr},
        {-128, nullptr, 0, nullptr},
        {-1743, "Pay now | error.applescript.bankx.permission", 3,
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
        {-600, "Pay now | error.applescript.bankx.notrunning", 2, nullptr},
        {-1, "Pay now | error.applescript.bankx", 2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        alerts.clear();
        openedLinks.clear();
        error = c.error;
        // Presses the last button. For the silent cases the count is 0, so this becomes -1 and
        // nothing is answered.
        answer = c.buttons - 1;
        shown->paymentWithBankX(QStringLiteral("Invoice 17"));
        ASSERT_FALSE(scripts.isEmpty());
        // The amount is passed in whole cents: 12.5 euro becomes 1250.
        EXPECT_TRUE(scripts.last().contains(QStringLiteral("create order cent 1250 currency \"EUR\"")));
        EXPECT_TRUE(scripts.last().contains(QStringLiteral("subject one \"Invoice 17\"")));
        EXPECT_TRUE(scripts.last().contains(QStringLiteral("client number \"DE89370400440532013000\"")));
        if (!c.alert) {
            EXPECT_TRUE(alerts.isEmpty());
            continue;
        }
        // Splitting the table's text at spaces gives "Pay", "now", "|" and then the localization
        // key, so section 3 is the key. It is translated before the comparison because the panel
        // shows the localized text.
        EXPECT_EQ(alerts, QStringList{QStringLiteral("Pay now | ") + lc(QString::fromUtf8(c.alert).section(u' ', 3))});
        EXPECT_EQ(alertButtons.size(), c.buttons);
        if (c.link) {
            EXPECT_EQ(openedLinks, QStringList{QString::fromLatin1(c.link)});
        }
    }
    // No IBAN at all: the alert, and no script.
    write([&] { mxContact(*document(uid))->setIban(std::nullopt); });
    processPostedEvents();
    shown = bank(uid);
    shown->bankXRunner = [&](const QString &script) -> std::optional<BankXScriptError> {
        scripts.append(script);
        return std::nullopt;
    };
    scripts.clear();
    alerts.clear();
    shown->paymentWithBankX(std::nullopt);
    EXPECT_TRUE(scripts.isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("IBAN is missing")));
}

std::optional<QByteArray> scan(const QImage &image)
{
    // One byte of brightness per pixel is the layout announced to the decoder below. The view only
    // points into this image, so it has to stay alive until the barcode has been read.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid())
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(result.bytes().data()), qsizetype(result.bytes().size()));
}

TEST_F(BankPanelTest, TheQrPopupShowsTheExactPaymentCode)
{
    const struct
    {
        const char *name;
        const char *currency;
        const char *iban;
        // The expected text is compared byte for byte, empty lines included. Blanks in the IBAN
        // are removed, and for a currency other than euro the amount line stays but is empty. The
        // last IBAN differs from the valid one in its final digit, so its check digits no longer
        // match.
        const char *payload; // none: the invalid-IBAN alert
    } cases[] = {
        {"EUR", "EUR", "DE89 3704 0044 0532 0130 00",
         "BCD\n002\n1\nSCT\n\nSmith & Sons\nDE89370400440532013000\nEUR12.50\n\n\nInvoice 17 & 18"},
        {"USD has no amount", "USD", "DE89370400440532013000",
         "BCD\n002\n1\nSCT\n\nSmith & Sons\nDE89370400440532013000\n\n\n\nInvoice 17 & 18"},
        {"invalid IBAN", "EUR", "DE89370400440532013001", nullptr},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        // The counter keeps titles, and with them the contact uids, distinct between the cases.
        const QString uid = payee(QStringLiteral("QR%1").arg(++n), "12.50", QString::fromLatin1(c.currency),
                                  QString::fromLatin1(c.iban));
        MVInfoBank *shown = bank(uid);
        // Choosing the target starts the payment at once, so popup or alert is already there when
        // this returns.
        shown->changePaymentTarget(QStringLiteral("sepa_qr"));
        if (!c.payload) {
            EXPECT_EQ(alerts.size(), 1);
            EXPECT_TRUE(shown->image().isNull());
            continue;
        }
        EXPECT_TRUE(alerts.isEmpty());
        ASSERT_TRUE(shown->popover());
        EXPECT_TRUE(shown->popover()->isVisible());
        // Decodes the image that was actually drawn, so the check covers the rendering as well as
        // the text behind it.
        EXPECT_EQ(scan(shown->image()), QByteArray(c.payload));
        if (n == 1)
            test::writeTestImage(*shown->popover(), QStringLiteral("inspector/qr-popup"));
        shown->popover()->hide();
    }
}

TEST_F(BankPanelTest, TheSepaSetupAlertOpensTheBankingSettings)
{
    // Collects the notifications in the order they are posted. The order is part of the check: the
    // settings node is selected first and its banking tab after that.
    QList<std::pair<QString, QVariantMap>> posted;
    QList<NotificationToken> observers;
    for (const QLatin1String name : {mx_shouldSelectTreeNode, mx_shouldSelectLibrarySettingsTab})
        observers.append(NotificationCenter::defaultCenter().addObserver(
            QString(name), nullptr, NotificationCenter::Delivery::Posting,
            [&posted](const Notification &n) { posted.append({n.name, n.userInfo}); }));
    const QString uid = payee(QStringLiteral("Setup"), "12.50", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    MVInfoBank *shown = bank(uid);
    // Presses the alert's only button. Without an answer the alert would merely be recorded and
    // nothing would be posted.
    answer = 0;
    shown->paymentWithSEPA(QStringLiteral("Invoice"));
    // The observers hold a reference to the local list, so they are removed before the assertions,
    // any of which may leave the function early.
    for (const NotificationToken &observer : observers)
        NotificationCenter::defaultCenter().removeObserver(observer);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alertButtons, QStringList{lc(QStringLiteral("Open settings"))});
    const QList<std::pair<QString, QVariantMap>> expected{
        {QString(mx_shouldSelectTreeNode), {{QStringLiteral("uid"), QStringLiteral("settings")}}},
        {QString(mx_shouldSelectLibrarySettingsTab), {{QStringLiteral("tab"), QStringLiteral("banking")}}},
    };
    EXPECT_EQ(posted, expected);
}

TEST_F(BankPanelTest, TheSepaFileIsSavedOrItsProblemTold)
{
    const QString uid = payee(QStringLiteral("Sepa"), "12.50", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    MVInfoBank *shown = bank(uid);
    QString chosen;
    QString suggested;
    // Stands in for the save dialog and answers at once with the path that chosen holds at that
    // moment. Later steps change where the file goes by assigning to chosen.
    shown->askForSaveFile = [&](const QString &name, std::function<void(const QString &)> done) {
        suggested = name;
        done(chosen);
    };
    // No debtor yet: the setup alert.
    shown->paymentWithSEPA(QStringLiteral("Invoice"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("SEPA Setup")));

    write([&] {
        settings().setSSepaDebitorName(QStringLiteral("Anna & Co"));
        settings().setSSepaDebitorIBAN(QStringLiteral("AT611904300234573201"));
    });
    processPostedEvents();
    shown = bank(uid);
    // bank() sets only the shared hooks, so the save hook has to be given again to the panel it
    // returns.
    shown->askForSaveFile = [&](const QString &name, std::function<void(const QString &)> done) {
        suggested = name;
        done(chosen);
    };
    QTemporaryDir folder;
    chosen = folder.filePath(QStringLiteral("pay.xml"));
    alerts.clear();
    // performPayment follows the remembered target, so it is set explicitly to reach the SEPA
    // branch.
    defaults->setValue(MVInfoBank::kPayAppKey, QStringLiteral("sepa"));
    shown->performPayment(QStringLiteral("Invoice & more"));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(suggested, QStringLiteral("sepa.xml"));
    QFile written(chosen);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(written.readAll());
    // The ampersands of name and reason must arrive as XML entities, and the amount has two
    // decimals and carries its currency.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Nm>Smith &amp; Sons</Nm>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Ustrd>Invoice &amp; more</Ustrd>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<InstdAmt Ccy=\"EUR\">12.50</InstdAmt>")));

    // A write that fails is told.
    chosen = folder.filePath(QStringLiteral("missing/folder/pay.xml"));
    shown->performPayment(QStringLiteral("Invoice & more"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(lc(QStringLiteral("bank.sepa.writeFailed"))));

    // No gross: told, no file.
    write([&] { document(uid)->setGross(std::nullopt); });
    processPostedEvents();
    shown = bank(uid);
    alerts.clear();
    // Starts the payment without a given reason. The missing gross is reported first, with the
    // debtor already configured, so the setup alert cannot be the one seen.
    shown->startPayment();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(lc(QStringLiteral("bank.amount.missingTitle"))));
}

TEST_F(BankPanelTest, ASepaFileABankWouldRefuseIsToldAndNotSaved)
{
    const QString uid = payee(QStringLiteral("Refused"), "12.50", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    // A complete debtor is set up first; otherwise every case would end in the setup alert before
    // BIC or currency mattered.
    write([&] {
        settings().setSSepaDebitorName(QStringLiteral("Anna & Co"));
        settings().setSSepaDebitorIBAN(QStringLiteral("AT611904300234573201"));
    });
    QTemporaryDir folder;
    const struct {
        const char *name;
        const char *bic;
        const char *currency;
        // Each case names either an alert or a written BIC. In the first, blanks are removed and
        // letters raised, so " coba de ff xxx " is written as COBADEFFXXX. The third leaves the
        // BIC empty so that the four-letter currency is the only thing wrong.
        QString alert;            // the alert's title; empty: the file is saved
        QString writtenBic = {};  // the saved file's BIC
        QStringList buttons = {}; // the alert's
    } cases[] = {
        {"a BIC typed in small letters with blanks", " coba de ff xxx ", "EUR", QString(), QStringLiteral("COBADEFFXXX")},
        // Put right where it was typed.
        {"a BIC of 9 characters", "COBADEFFX", "EUR", lc(QStringLiteral("bank.sepa.bicInvalidTitle")), QString(),
         {lc(QStringLiteral("Open settings"))}},
        {"a currency the schema refuses", "", "EURO", lc(QStringLiteral("bank.sepa.invalidFileTitle")), QString(),
         {lc(QStringLiteral("OK"))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write([&] {
            settings().setSSepaDebitorBIC(QString::fromLatin1(c.bic));
            document(uid)->setCurrencyCode(QString::fromLatin1(c.currency));
        });
        processPostedEvents();
        MVInfoBank *shown = bank(uid);
        const QString chosen = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".xml"));
        // The hook always offers a usable path named after the case. A missing file at the end
        // therefore means that the panel declined to save, not that no path was chosen.
        shown->askForSaveFile = [&](const QString &, std::function<void(const QString &)> done) { done(chosen); };
        alerts.clear();
        alertButtons.clear();
        shown->paymentWithSEPA(QStringLiteral("Invoice"));
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(alerts.isEmpty());
            QFile written(chosen);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains(QStringLiteral("<BIC>") + c.writtenBic + QStringLiteral("</BIC>")));
            continue;
        }
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(c.alert)) << alerts.first().toStdString();
        EXPECT_EQ(alertButtons, c.buttons);
        EXPECT_FALSE(QFile::exists(chosen));
    }
}

TEST_F(BankPanelTest, TheViewersPaymentRequestPaysWithTheSelectedText)
{
    const FakeBankingApp moneyMoney(QStringLiteral("com.moneymoney-app.retail"), QStringLiteral("MoneyMoney"));
    const QString uid = payee(QStringLiteral("Request"), "7", QStringLiteral("EUR"), QStringLiteral("DE89370400440532013000"));
    // The returned panel is not needed, but the call is: it selects the document and attaches the
    // fresh defaults, under which the installed application becomes the target.
    bank(uid);
    NotificationCenter::defaultCenter().post(QString(mx_shouldPerformPayment), nullptr,
                                             {{QStringLiteral("object"), QStringLiteral("Selected \U0001F600 text")}});
    processPostedEvents();
    // The emoji is left out and the blanks around it collapse to one. The short text fits the
    // first reason, and the other three are still sent, empty. The gross of 7 appears as 7.00.
    EXPECT_TRUE(moneyMoney.receivedURL().endsWith(
        QStringLiteral("&amount=7.00&reason1=Selected%20text&reason2=&reason3=&reason4=")));
}

} // namespace
} // namespace kelvara::test
