// "VAT Summary…" of the dashboard beside the list: the disclaimer until it
// is accepted, then the hand-off file saved where the user says.

#include "ListFixture.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/text/Localization.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/TaxDetails.h"
#include "gui/list/DocumentListDestinationManager.h"
#include "gui/list/DocumentPanes.h"
#include "gui/ui/MVAlert.h"
#include "support/Decimals.h"
#include "support/Files.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace kelvara::test {
namespace {

using namespace Qt::StringLiterals;

class VatSummaryTest : public ListTestBase
{
protected:
    void SetUp() override
    {
        // The standard defaults outlive a single test, and both tests leave the disclaimer
        // accepted. Without the removal, the order of the tests would decide whether the alert
        // appears.
        for (const QLatin1String key : {defaultsKey::steuerAppDisclaimerAccepted, defaultsKey::steuerAppDisclaimerAcceptedDate,
                                        defaultsKey::steuerAppDisclaimerAcceptedTerm})
            UserDefaults::standard().remove(QString(key));
    }

    // One income document at 19 %, one expense, and an income document in
    // another currency at half the value: all in March 2025.
    DocumentDashboardPane &showDashboard()
    {
        // `details` maps a tax rate to the tax at that rate. The foreign currency is picked as the
        // one of EUR and USD that is not the document's default, so the figures hold whichever
        // default applies.
        const auto receipt = [this](const char *uid, int date, bool credit, bool foreign, const char *gross,
                                    const char *tax, QMap<QString, Decimal> details) {
            lib.document(QString::fromLatin1(uid), [&](DocumentSchema &d) {
                const QString home = defaultCurrencyCode(d);
                d.setDate(date);
                d.setCredit(credit);
                d.setCurrencyCode(foreign ? (home == u"EUR"_s ? u"USD"_s : u"EUR"_s) : home);
                d.setGross(dec(gross));
                d.setTax(dec(tax));
                if (foreign) {
                    d.setExchangeRate(dec("0.5"));
                    // The amount in the home currency: 238.00 × 0.5 = 119.00 for "abroad", the
                    // same as the gross of "sale".
                    d.setAmount(dec(gross) * dec("0.5"));
                }
                setMxTaxDetailsObject(d, details);
            });
        };
        // The nets are 119 − 19 = 100 for the sale, 107 − 7 = 100 for the purchase and (238 − 38)
        // × 0.5 = 100 for the one from abroad.
        receipt("sale", 20250303, true, false, "119.00", "19.00", {{u"19"_s, dec("19.00")}});
        receipt("purchase", 20250310, false, false, "107.00", "7.00", {{u"7"_s, dec("7.00")}});
        receipt("abroad", 20250320, true, true, "238.00", "38.00", {{u"19"_s, dec("38.00")}});
        lib.save();
        show();
        list->setRepresentedObject(nodeVariant(allNode()));
        DocumentDashboardPane *dashboard = list->manager()->dashboardViewController();
        // Not ASSERT_TRUE, which needs a function returning void.
        EXPECT_TRUE(dashboard);
        return *dashboard;
    }

    // The alert or save dialog on the window, once shown.
    template<typename Dialog>
    Dialog *shown() const
    {
        // Posted events run first, since a dialog may be shown from one. An alert answered earlier
        // can still be a child of the host, so only a visible one counts. Null means none is up,
        // which the tests also use to check that a dialog stays away.
        processPostedEvents();
        for (Dialog *dialog : host->findChildren<Dialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    static void click(MVAlert &alert, const QString &title)
    {
        for (QAbstractButton *button : alert.buttons()) {
            if (button->text() == title)
                return button->click();
        }
        // Reached only when no button has the title, since a match returns from the loop.
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // Answers the save dialog with `path`.
    void saveAs(const QString &path)
    {
        QFileDialog *dialog = shown<QFileDialog>();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(u".steuerimport"_s));
        // Set before the name, because the bare file name typed below is taken relative to the
        // dialog's directory.
        dialog->setDirectory(QFileInfo(path).path());
        // The name field has the focus: typed, as the user would.
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        ASSERT_TRUE(name);
        name->setText(QFileInfo(path).fileName());
        // QFileDialog declares accept() protected, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        processPostedEvents();
    }
};

TEST_F(VatSummaryTest, TheDisclaimerComesFirstUntilAcceptedThenTheFileIsSaved)
{
    DocumentDashboardPane &dashboard = showDashboard();
    ASSERT_TRUE(dashboard.taxButton());
    EXPECT_TRUE(dashboard.taxButton()->isVisible());
    writeTestImage(*dashboard.view(), u"vat-summary/dashboard"_s);
    EXPECT_TRUE(dashboard.answersCommand(*commandFromSelector(u"doTax:"_s)));
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"March.steuerimport"_s);

    // Declined: nothing is saved, and the next time asks again.
    for (const QString &answer : {u"Decline"_s, u"Accept"_s}) {
        SCOPED_TRACE(answer.toStdString());
        const bool accepting = answer == u"Accept"_s;
        dashboard.taxButton()->click();
        MVAlert *alert = shown<MVAlert>();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), u"Disclaimer of Liability"_s);
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        const auto *term = alert->findChild<QPlainTextEdit *>();
        ASSERT_TRUE(term);
        EXPECT_TRUE(term->isReadOnly());
        EXPECT_EQ(term->toPlainText(), lc(u"disclaimer.taxReport"_s));
        // If a missing translation came back as its key, the comparison above would still hold;
        // this one would fail.
        EXPECT_NE(term->toPlainText(), u"disclaimer.taxReport"_s);
        if (accepting)
            writeTestImage(*alert, u"vat-summary/disclaimer"_s);
        click(*alert, answer);
        processPostedEvents();
        // The save dialog follows "Accept" only. The one opened in the second pass stays up for
        // saveAs() below.
        EXPECT_EQ(shown<QFileDialog>() != nullptr, accepting);
    }
    saveAs(path);
    const Result<QVariant> read = PropertyList::read(test::readFile(path));
    ASSERT_TRUE(read.ok());
    const QVariantMap ustva = read.value().toMap().value(u"UStVA"_s).toMap();
    // 19.00 + 38.00 × 0.5 of tax at 19 %, a net of 100 + 100: nothing at other rates.
    const QVariantMap codes{{u"81"_s, u"200"_s}, {u"35"_s, u"0"_s}, {u"36"_s, u"0,00"_s}, {u"66"_s, u"7,00"_s}};
    // The net is written in whole units, the tax with a decimal comma. The 7,00 matches the
    // purchase's tax of 7.00.
    EXPECT_EQ(ustva.value(u"Kennziffern"_s).toMap(), codes);
    // Year and month agree with the documents' dates, such as 20250303.
    EXPECT_EQ(ustva.value(u"Veranlagungsjahr"_s), QVariant(u"2025"_s));
    EXPECT_EQ(ustva.value(u"Voranmeldungszeitraum"_s), QVariant(u"3"_s));

    // Accepted once: straight to the save dialog; the selection alone counts.
    select({u"sale"_s, u"purchase"_s});
    dashboard.performCommand(Command::Tax, {});
    EXPECT_FALSE(shown<MVAlert>());
    const QString second = folder.filePath(u"Two.steuerimport"_s);
    saveAs(second);
    // Without "abroad" the net falls from 200 to 119 − 19 = 100, while the selected purchase keeps
    // its 7,00.
    EXPECT_EQ(PropertyList::read(test::readFile(second)).value().toMap().value(u"UStVA"_s).toMap().value(u"Kennziffern"_s).toMap(),
              (QVariantMap{{u"81"_s, u"100"_s}, {u"35"_s, u"0"_s}, {u"36"_s, u"0,00"_s}, {u"66"_s, u"7,00"_s}}));
}

TEST_F(VatSummaryTest, AFileThatCannotBeWrittenIsReported)
{
    DocumentDashboardPane &dashboard = showDashboard();
    // Accepted beforehand, so the command leads straight to the save dialog and the only alert to
    // expect is the one about the failure.
    UserDefaults::standard().setValue(QString(defaultsKey::steuerAppDisclaimerAccepted), true);
    const QTemporaryDir folder;
    // A plain file where the path needs a folder makes the write fail whatever rights the user
    // running the test has.
    writeFile(folder.filePath(u"plain-file"_s), "not a folder");
    dashboard.performCommand(Command::Tax, {});
    saveAs(folder.filePath(u"plain-file/March.steuerimport"_s));
    MVAlert *alert = shown<MVAlert>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), u"The VAT summary could not be saved."_s);
    EXPECT_TRUE(alert->informativeText().contains(u"plain-file"_s)) << alert->informativeText().toStdString();
    click(*alert, u"OK"_s);
}

} // namespace
} // namespace kelvara::test
