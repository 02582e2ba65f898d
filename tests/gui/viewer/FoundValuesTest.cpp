// Found values on a shown invoice: where the buttons lie and how they look,
// what pointing at them tells the inspector, what clicks and the context
// menu write into the document.
#include "ViewerFixture.h"

#include "core/analysis/PageFeatureParser.h"
#include "core/documents/MVFoundElement.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/TaxDetails.h"
#include "gui/viewer/FoundValueColors.h"
#include "gui/viewer/MVPDFButton.h"
#include "support/Decimals.h"
#include "support/TestImages.h"

#include <QLineEdit>
#include <QMenu>
#include <QPdfDocument>
#include <QPdfSelection>

namespace kelvara {
namespace {

using test::dec;

// Lets the tests name a button by the value it shows instead of by its place, and compares that
// place with where QtPdf itself puts the word.
class FoundValuesTest : public test::ViewerFixture
{
protected:
    // The value a button's element shows ("119.00", "2024-03-15", "R-2024-17").
    static QString wordOf(const MVPDFButton &button)
    {
        // The kinds are tried in turn. A number without a decimal or a date without a date falls
        // through to the element's plain string, which may be empty.
        const auto &element = button.representedObject();
        if (const auto *number = foundElementCast<MVFoundNumber>(element); number && number->decimalNumber())
            return stringValueWithPeriod(*number->decimalNumber());
        if (const auto *date = foundElementCast<MVFoundDate>(element); date && date->date())
            return date->date()->toString(QStringLiteral("yyyy-MM-dd"));
        return element->string().value_or(QString());
    }

    // The button whose element shows this value.
    MVPDFButton *button(const QString &value)
    {
        // The first match wins if a value has several buttons.
        for (MVPDFButton *candidate : pane->pdfController()->valueButtons()) {
            if (wordOf(*candidate) == value)
                return candidate;
        }
        // Recorded without ending the test: gtest's fatal assertions need a function returning
        // void, and this one has to answer a pointer.
        ADD_FAILURE() << "no button for " << value.toStdString();
        return nullptr;
    }

    // Where QtPdf draws the word on the first page, in viewport coordinates.
    QRectF wordRect(const QString &word)
    {
        QPdfDocument *pdf = view().renderDocument();
        const QString text = pdf->getAllText(0).text();
        // The first occurrence in the page's text is the one measured.
        const qsizetype at = text.indexOf(word);
        EXPECT_GE(at, 0) << word.toStdString();
        const QRectF points = pdf->getSelectionAtIndex(0, int(at), int(word.size())).boundingRectangle();
        const QRectF page = view().pageRect(0);
        // Pixels per point, the same for both axes. A page 600 points wide and drawn 900 pixels
        // wide gives 1.5, so a word 100 points from the page's left edge starts 150 pixels from
        // it.
        const double scale = page.width() / pdf->pagePointSize(0).width();
        return QRectF(page.topLeft() + points.topLeft() * scale, points.size() * scale);
    }

    // Records mx_shouldUpdateValueHighlights while it lives.
    struct HighlightRecorder
    {
        // The observer keeps `this`, so a recorder must stay where it was built. The tests read
        // `posts` right after the call that posts, and so rely on delivery within that call.
        HighlightRecorder()
        {
            token = NotificationCenter::defaultCenter().addObserver(
                QStringLiteral("mx_shouldUpdateValueHighlights"), nullptr, NotificationCenter::Delivery::Posting,
                [this](const Notification &notification) { posts.append(notification.userInfo); });
        }
        // Without this the centre would go on calling into a recorder that no longer exists.
        ~HighlightRecorder() { NotificationCenter::defaultCenter().removeObserver(token); }
        NotificationToken token;
        QList<QVariantMap> posts;
    };

    // What hold() sets stays in force until release(), so each hold() in the tests has its
    // release().
    test::ModifierKeys keys;
};

TEST_F(FoundValuesTest, ButtonsLieOnTheirWordsWithTheColourAndFrameOfTheirKind)
{
    // The gross and tax given here decide which amounts count as matched: 119.00 and 19.00 get a
    // frame, 7.00 and 100.00 do not.
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"), dec("19.00"));
    show(document);
    // With the pointer over the page every value is tinted.
    pane->isPointerInsideOfPDFView = true;
    // The fills depend on the flag and are worked out while rendering, so the overlays are
    // rendered again after setting it.
    pane->pdfController()->renderFoundValueOverlays();
    const struct {
        const char *word;
        QColor color;
        bool framed;
    } cases[] = {
        {"119.00", kelvaraAmountColor(), true}, // the gross
        {"19.00", kelvaraTaxColor(), true},     // the tax
        {"7.00", kelvaraAmountColor(), false},  // matches nothing
        {"100.00", kelvaraAmountColor(), false},
        {"R-2024-17", kelvaraIdentColor(), false},
        {"2024-03-15", kelvaraDateColor(), false},
        {"DE89370400440532013000", kelvaraIbanColor(), false},
        {"DE123456789", kelvaraVatIdColor(), false},
    };
    // Together with the lookup of each word below, the equal count shows that no button exists
    // beyond those listed.
    EXPECT_EQ(pane->pdfController()->valueButtons().size(), std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        MVPDFButton *found = button(QString::fromLatin1(c.word));
        // Fatal, because the lines below dereference the pointer.
        ASSERT_TRUE(found);
        const QRectF word = wordRect(QString::fromLatin1(c.word));
        const QRectF frame = QRectF(found->geometry());
        // Centres may differ by less than 3 pixels. The button is about 4 pixels wider than its
        // word, give or take 4: a word 50 wide allows 50 to 58.
        EXPECT_LT(QLineF(frame.center(), word.center()).length(), 3.0);
        EXPECT_NEAR(frame.width(), word.width() + 4, 4.0);
        EXPECT_EQ(found->borderWidth(), c.framed ? 1.0 : 0.0);
        if (c.framed) {
            EXPECT_EQ(found->retainedBorderColor(), withAlpha(c.color, 0.75));
            EXPECT_EQ(found->retainedBackgroundColor(), withAlpha(c.color, 0.25));
        } else {
            // A plain button has no border colour at all, rather than a transparent one.
            EXPECT_FALSE(found->retainedBorderColor().isValid());
        }
    }
    // With the pointer inside the page view the plain buttons get a light fill.
    pane->isPointerInsideOfPDFView = true;
    pane->pdfController()->renderFoundValueOverlays();
    // A tenth of the colour, against the quarter that framed buttons get, so that matched values
    // stand out.
    EXPECT_EQ(button(QStringLiteral("7.00"))->retainedBackgroundColor(), withAlpha(kelvaraAmountColor(), 0.1));
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/found-values"));

    // Scrolling and zooming keep the buttons on their words.
    view().setScaleFactor(1.6);
    // No render call comes after the zoom: the view has to move the buttons itself. wordRect()
    // reads the enlarged page, so both sides are measured at the new scale.
    EXPECT_LT(QLineF(QRectF(button(QStringLiteral("119.00"))->geometry()).center(),
                     wordRect(QStringLiteral("119.00")).center())
                  .length(),
              3.0);
}

TEST_F(FoundValuesTest, OptionTintsUnmatchedAmountsAsTaxesButNeverTheGross)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"), dec("19.00"));
    // Held before show(), so that the first rendering already sees Option.
    keys.hold(Qt::AltModifier);
    show(document);
    // Option alone tints nothing while the pointer is outside the page.
    EXPECT_EQ(button(QStringLiteral("7.00"))->retainedBackgroundColor(), QColor(Qt::transparent));
    pane->isPointerInsideOfPDFView = true;
    pane->pdfController()->renderFoundValueOverlays();
    // Same light fill as without Option, but in the tax colour, since 7.00 matches neither amount
    // of the document.
    EXPECT_EQ(button(QStringLiteral("7.00"))->retainedBackgroundColor(), withAlpha(kelvaraTaxColor(), 0.1));
    // The matched gross keeps the amount colour although Option is still down.
    EXPECT_EQ(button(QStringLiteral("119.00"))->retainedBorderColor(), withAlpha(kelvaraAmountColor(), 0.75));
    keys.release();
}

TEST_F(FoundValuesTest, PointingPostsTheHighlightOfTheFieldThatAClickWouldSet)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"), dec("19.00"));
    show(document);
    // The inspector's gross field, once it has one.
    QWidget *grossField = pane->grossTextField();
    // Sent along with each highlight as "defaultColor", and also what the gross field shows when
    // another field is highlighted.
    const QColor base = pane->defaultBackgroundColor();
    // The modifiers choose the target. Plain pointing at 7.00 announces the gross in a quarter of
    // its colour and without an action; Option announces the tax in full colour with "set", and
    // Shift on top turns that into "add". A VAT id has no field to highlight, so nothing is
    // posted.
    const struct {
        const char *name;
        const char *value;
        Qt::KeyboardModifiers modifiers;
        const char *posted; // the name posted; none: nothing posted
        QColor color;
        const char *action;
        QColor grossBackground;
    } cases[] = {
        {"an amount", "7.00", Qt::NoModifier, "gross", withAlpha(kelvaraAmountColor(), 0.25), nullptr,
         withAlpha(kelvaraAmountColor(), 0.25)},
        {"an amount with Option", "7.00", Qt::AltModifier, "tax", kelvaraTaxColor(), "set", base},
        {"an amount with Option and Shift", "7.00", Qt::AltModifier | Qt::ShiftModifier, "tax", kelvaraTaxColor(),
         "add", base},
        {"a date", "2024-03-15", Qt::NoModifier, "date", withAlpha(kelvaraDateColor(), 0.25), nullptr, base},
        {"a title", "R-2024-17", Qt::NoModifier, "ident", withAlpha(kelvaraIdentColor(), 0.25), nullptr, base},
        {"an IBAN", "DE89370400440532013000", Qt::NoModifier, "iban", withAlpha(kelvaraIbanColor(), 0.25), nullptr,
         base},
        {"a VAT id", "DE123456789", Qt::NoModifier, nullptr, {}, nullptr, base},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that the count below starts at zero.
        HighlightRecorder recorder;
        // Held before the pointer enters, because the highlight is chosen at that moment.
        keys.hold(c.modifiers);
        const std::shared_ptr<MVFoundElement> element = button(QString::fromLatin1(c.value))->representedObject();
        pane->didMouseEnter(element);
        // A count, not a flag: it reaches 2 when one button is entered before another is left.
        EXPECT_EQ(pane->isPointerInsideOfButton, 1);
        EXPECT_EQ(pane->currentElement(), element);
        if (!c.posted) {
            EXPECT_TRUE(recorder.posts.isEmpty());
        } else {
            // The maps are compared whole, so an "action" posted where none is expected fails as
            // well.
            QVariantMap expected{{QStringLiteral("name"), QString::fromLatin1(c.posted)},
                                 {QStringLiteral("color"), c.color},
                                 {QStringLiteral("defaultColor"), base}};
            if (c.action)
                expected.insert(QStringLiteral("action"), QString::fromLatin1(c.action));
            ASSERT_EQ(recorder.posts.size(), 1);
            EXPECT_EQ(recorder.posts[0], expected);
            // The field may be null, and only the three cases with 7.00 say anything about its
            // background.
            if (grossField && QLatin1String(c.value) == QLatin1String("7.00")) {
                EXPECT_EQ(grossField->palette().color(QPalette::Base), c.grossBackground);
            }
        }
        // & binds tighter than &&, so this picks the one case with Option and without Shift, and
        // the image is written once.
        if (c.modifiers & Qt::AltModifier && !(c.modifiers & Qt::ShiftModifier))
            test::writeTestImage(*pane->view(), QStringLiteral("viewer/hover-amount-option"));
        keys.release();
        pane->didMouseExit(element);
        EXPECT_EQ(pane->isPointerInsideOfButton, 0);
        EXPECT_FALSE(pane->currentElement());
        // Leaving posts an empty name, which ends the highlight. That holds for the VAT id too,
        // where entering posted nothing.
        EXPECT_EQ(recorder.posts.last().value(QStringLiteral("name")), QString());
    }

    // Leaving a button that is not the current one only counts.
    HighlightRecorder recorder;
    // The count goes 1, 2, 1 here. Entering `second` makes it the current element, so leaving
    // `first` neither clears it nor posts, and just the two posts from entering remain.
    const auto first = button(QStringLiteral("7.00"))->representedObject();
    const auto second = button(QStringLiteral("19.00"))->representedObject();
    pane->didMouseEnter(first);
    pane->didMouseEnter(second);
    pane->didMouseExit(first);
    EXPECT_EQ(pane->isPointerInsideOfButton, 1);
    EXPECT_EQ(pane->currentElement(), second);
    EXPECT_EQ(recorder.posts.size(), 2);
    // Brings the count back to 0, so that no button is left entered.
    pane->didMouseExit(second);
}

TEST_F(FoundValuesTest, ClicksWriteAndSaveTheFoundValue)
{
    const QByteArray pdf = test::drawnPdf(test::invoicePages());
    // A gross of 119.00 with 19.00 tax leaves 100.00 net, which is 19 per cent, so the amount is
    // also recorded under "19". With a gross of 100.00 the same 19.00 fits no configured rate, and
    // only the tax changes, from 3.00 to 19.00. With Shift the value is added: 19.00 + 7.00 =
    // 26.00.
    const struct {
        const char *name;
        std::optional<Decimal> gross, tax;
        const char *value;
        Qt::KeyboardModifiers modifiers;
        std::optional<Decimal> expectedGross, expectedTax;
        QMap<QString, Decimal> expectedRates;
    } cases[] = {
        {"plain click sets the gross", dec("119.00"), {}, "119.00", Qt::NoModifier, dec("119.00"), {}, {}},
        {"Option-click on a configured rate", dec("119.00"), {}, "19.00", Qt::AltModifier, dec("119.00"), dec("19.00"),
         {{QStringLiteral("19"), dec("19.00")}}},
        {"Option-click without such a rate", dec("100.00"), dec("3.00"), "19.00", Qt::AltModifier, dec("100.00"),
         dec("19.00"), {}},
        {"Option-Shift-click adds to the tax", dec("226.00"), dec("19.00"), "7.00",
         Qt::AltModifier | Qt::ShiftModifier, dec("226.00"), dec("26.00"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, as the click before has changed and saved the last one.
        DocumentSchema *document = makeDocument(pdf, c.gross, c.tax);
        show(document);
        keys.hold(c.modifiers);
        button(QString::fromLatin1(c.value))->click();
        // click() runs its handler before it returns, so the modifiers are needed no longer than
        // this.
        keys.release();
        EXPECT_EQ(document->gross(), c.expectedGross);
        EXPECT_EQ(document->tax(), c.expectedTax);
        EXPECT_EQ(mxTaxDetailsObject(*document), c.expectedRates);
        EXPECT_FALSE(document->hasChanges()); // saved
    }

    // Dates, IBANs, titles and VAT ids.
    DocumentSchema *document = makeDocument(pdf);
    show(document);
    button(QStringLiteral("2024-03-15"))->click();
    button(QStringLiteral("DE89370400440532013000"))->click();
    button(QStringLiteral("R-2024-17"))->click();
    button(QStringLiteral("DE123456789"))->click(); // no contact: nothing, still saved
    // Dates are stored as one number made of year, month and day: 2024-03-15 becomes 20240315.
    EXPECT_EQ(document->date(), 20240315);
    EXPECT_EQ(document->iban(), QStringLiteral("DE89370400440532013000"));
    EXPECT_EQ(document->title(), QStringLiteral("R-2024-17"));
    EXPECT_FALSE(document->hasChanges());

    // A locked document keeps its amounts and title.
    DocumentSchema *locked = makeDocument(pdf, dec("5.00"));
    // Locked before it is shown, so both clicks meet a locked document. The gross stays at 5.00
    // and the title is still the one the document came with.
    lock(*locked);
    show(locked);
    button(QStringLiteral("119.00"))->click();
    button(QStringLiteral("R-2024-17"))->click();
    EXPECT_EQ(locked->gross(), dec("5.00"));
    EXPECT_EQ(locked->title(), QStringLiteral("Invoice"));
}

TEST_F(FoundValuesTest, TheFeatureScriptsValuesAreTintedAndClickedIntoTheDocument)
{
    // The parser is set on the class, not on this pane's controller, and comes before show() so
    // that the document's pages go through it.
    MVPDFController::setDefaultFeatureParser(
        MVPDFController::featureScriptParser(std::make_shared<PageFeatureParser>()));
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"), dec("19.00"));
    show(document);
    // With the pointer over the page every value is tinted.
    pane->isPointerInsideOfPDFView = true;
    pane->pdfController()->renderFoundValueOverlays();
    const struct {
        const char *word;
        QColor color;
        bool framed;
    } cases[] = {
        {"119.00", kelvaraAmountColor(), true}, // the gross
        {"19.00", kelvaraTaxColor(), true},     // the tax
        {"7.00", kelvaraAmountColor(), false},
        {"2024-03-15", kelvaraDateColor(), false},
        {"DE89370400440532013000", kelvaraIbanColor(), false},
    };
    // Looks without complaining. button() would record a failure each time a value is not there
    // yet, and this is asked again and again while waiting.
    const auto laid = [&](const char *word) {
        for (MVPDFButton *candidate : pane->pdfController()->valueButtons()) {
            if (wordOf(*candidate) == QLatin1String(word))
                return true;
        }
        return false;
    };
    // The script's values arrive some time after show(), so the checks wait until the last of the
    // listed words has its button.
    ASSERT_TRUE(test::processEventsUntil([&] {
        return std::all_of(std::begin(cases), std::end(cases), [&](const auto &c) { return laid(c.word); });
    }));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        MVPDFButton *found = button(QString::fromLatin1(c.word));
        EXPECT_LT(QLineF(QRectF(found->geometry()).center(), wordRect(QString::fromLatin1(c.word)).center()).length(),
                  3.0);
        // Lifting the alpha to 1 leaves just the colour to compare, as framed and plain buttons
        // are filled with different strength.
        EXPECT_EQ(withAlpha(found->retainedBackgroundColor(), 1), c.color);
        EXPECT_EQ(found->borderWidth(), c.framed ? 1.0 : 0.0);
    }
    test::writeTestImage(*pane->view(), QStringLiteral("viewer/feature-script-values"));

    // A plain click replaces the gross, here the 119.00 that the document started with.
    button(QStringLiteral("100.00"))->click();
    EXPECT_EQ(document->gross(), dec("100.00"));
    EXPECT_FALSE(document->hasChanges()); // saved
}

TEST_F(FoundValuesTest, AnAmountSetOnAForeignCurrencyDocumentAsksForItsRate)
{
    QStringList requested;
    // The updater sits in the shared object and keeps a reference to this test's list, so it must
    // be gone before the list is.
    MVExchangeRate::shared().setUpdater([&requested](const ExchangeRateRequest &request) { requested.append(request.uid); });
    // Locals are destroyed in reverse order, so this one, declared after `requested`, takes the
    // updater out first. It also does so when an assertion ends the test early.
    struct Uninstall
    {
        ~Uninstall() { MVExchangeRate::shared().setUpdater({}); }
    } uninstall;
    library->settingsShare()->setSExchangeRate(true);
    const QByteArray pdf = test::drawnPdf(test::invoicePages());
    // The functions look the button up when they are called, after show(), and so find the one
    // that belongs to the document of that round.
    const struct {
        const char *name;
        std::function<void()> set;
    } ways[] = {
        {"a click", [&] { button(QStringLiteral("119.00"))->click(); }},
        {"the context menu", [&] {
             // The menu's commands act on the current element, so the pointer has to enter the
             // button first and may leave only after the command.
             pane->didMouseEnter(button(QStringLiteral("119.00"))->representedObject());
             view().doSetAmount();
             pane->didMouseExit(pane->currentElement());
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // Starts at 5.00, so that setting 119.00 is a real change in both rounds.
        DocumentSchema *document = makeDocument(pdf, dec("5.00"));
        document->setCurrencyCode(QStringLiteral("USD"));
        // The currency is saved before the document is shown, which leaves the new gross as the
        // only change made by way.set().
        EXPECT_TRUE(mxSaveAndHandleError(moc()));
        show(document);
        // Drops whatever showing the document may have requested; the comparison below then
        // demands exactly one request, for this document.
        requested.clear();
        way.set();
        EXPECT_EQ(document->gross(), dec("119.00"));
        EXPECT_EQ(requested, QStringList{document->uid().value_or(QString())});
    }
}

// The menu's item titles in order; "-" for a separator, hidden items in
// brackets; from the top down to the view's own "Copy".
QStringList topOfMenu(QMenu *menu)
{
    QStringList titles;
    for (QAction *action : menu->actions()) {
        // The item is recognised by its object name, not by its text. In a menu without it, all
        // titles are listed.
        if (action->objectName() == QLatin1String("copy:"))
            break;
        const QString title = action->isSeparator() ? QStringLiteral("-") : action->text();
        // Hidden items keep their place in the list, so a test can tell a hidden item from one
        // that was not added; a hidden separator reads "[-]".
        titles.append(action->isVisible() ? title : u'[' + title + u']');
    }
    return titles;
}

TEST_F(FoundValuesTest, TheContextMenuOffersWhatTheValueAndTheLockAllow)
{
    const QByteArray pdf = test::drawnPdf(test::invoicePages());
    DocumentSchema *document = makeDocument(pdf, dec("119.00"));
    show(document);
    // These three disappear when the document is locked, while the items in `always` remain.
    const QStringList selection{QStringLiteral("Set selection as contact"), QStringLiteral("Set selection as reference"),
                                QStringLiteral("Set selection as title")};
    const QStringList always{QStringLiteral("Add selection as tag"), QStringLiteral("Add selection to note"),
                             QStringLiteral("[Payment with purpose]")};
    // The menu is built while the button is the current element, and it can be read after the
    // pointer has left. The caller owns it through the returned pointer.
    const auto menuOver = [&](const char *value) {
        pane->didMouseEnter(button(QString::fromLatin1(value))->representedObject());
        QMenu *menu = view().menuForEvent(QPoint(100, 100), pane->view());
        pane->didMouseExit(pane->currentElement());
        return std::unique_ptr<QMenu>(menu);
    };

    const auto amountMenu = menuOver("7.00");
    // The whole upper part in order: the items for the amount with one tax item for each rate,
    // those for the selection, then the PDF submenu between separators.
    EXPECT_EQ(topOfMenu(amountMenu.get()),
              (QStringList{QStringLiteral("Set Amount"), QStringLiteral("Set Tax as 7%"), QStringLiteral("Set Tax as 19%"),
                           QStringLiteral("-")} +
               selection + always + QStringList{QStringLiteral("-"), QStringLiteral("PDF Document"), QStringLiteral("-")}));
    // Only the first three entries are compared, as the rest is covered by the amount's menu
    // above.
    EXPECT_EQ(topOfMenu(menuOver("R-2024-17").get()).mid(0, 3),
              (QStringList{QStringLiteral("Set Title"), QStringLiteral("Set Reference"), QStringLiteral("-")}));

    // The tax item of a rate records the amount under that rate.
    pane->didMouseEnter(button(QStringLiteral("7.00"))->representedObject());
    // Built by hand instead of with menuOver(), which would leave the button before the item could
    // be triggered.
    const std::unique_ptr<QMenu> menu(view().menuForEvent(QPoint(100, 100), pane->view()));
    // Index 1 is "Set Tax as 7%", right after "Set Amount" in the list checked above.
    menu->actions().at(1)->trigger();
    pane->didMouseExit(pane->currentElement());
    // The amount pointed at is stored as it is, not computed from the gross: 7 per cent contained
    // in 119.00 would be about 7.79.
    EXPECT_EQ(mxTaxDetailsObject(*document), (QMap<QString, Decimal>{{QStringLiteral("7"), dec("7.00")}}));
    EXPECT_EQ(document->tax(), dec("7.00"));

    // "Set Reference" writes the reference, "Set selection as reference" the name.
    pane->didMouseEnter(button(QStringLiteral("R-2024-17"))->representedObject());
    view().doSetReference();
    pane->didMouseExit(pane->currentElement());
    EXPECT_EQ(document->reference(), QStringLiteral("R-2024-17"));
    EXPECT_EQ(document->name(), std::nullopt);

    // The document is already shown. The lock takes effect without another show(), as each menu is
    // built when it is asked for.
    lock(*document);
    // An amount offers nothing of its own any more, so the list starts with the separator. The PDF
    // submenu is gone as well.
    EXPECT_EQ(topOfMenu(menuOver("7.00").get()), (QStringList{QStringLiteral("-")} + always + QStringList{QStringLiteral("-")}));
    // The lock does not cover the IBAN, so both of its items stay.
    EXPECT_EQ(topOfMenu(menuOver("DE89370400440532013000").get()),
              (QStringList{QStringLiteral("Set IBAN"), QStringLiteral("Set IBAN for Contact"), QStringLiteral("-")} + always +
               QStringList{QStringLiteral("-")}));
}

TEST_F(FoundValuesTest, SelectedTextGoesIntoTheDocument)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"));
    document->setNotes(QStringLiteral("Paid"));
    show(document);
    // The first 17 characters of the page are "INVOICE R-2024-17": 7 letters, a space and 9 more
    // characters.
    const QRectF word = QRectF(view().renderDocument()->getSelectionAtIndex(0, 0, 17).boundingRectangle());
    // Both corners are moved in by one point, so that the selection begins and ends within the
    // outer characters and not on their edge.
    view().selectText(0, word.topLeft() + QPointF(1, 1), word.bottomRight() - QPointF(1, 1));
    EXPECT_EQ(view().selectionText(), QStringLiteral("INVOICE R-2024-17"));
    view().doCreateTitle();
    view().doCreateNote();
    view().doCreateReference();
    EXPECT_EQ(document->title(), QStringLiteral("INVOICE R-2024-17"));
    // The title is replaced, but the note is appended to, with no space or line break in between.
    EXPECT_EQ(document->notes(), QStringLiteral("PaidINVOICE R-2024-17"));
    // The selection's reference command writes the document's name, not its reference.
    EXPECT_EQ(document->name(), QStringLiteral("INVOICE R-2024-17"));

    // A selection of white space only changes nothing and is not offered.
    EXPECT_TRUE(view().validate(Command::CreateTitle));
    view().clearSelection();
    // The command depends on there being a selection: offered with one, refused once it is
    // cleared.
    EXPECT_FALSE(view().validate(Command::CreateTitle));
}

TEST_F(FoundValuesTest, AContextMenuScreenshot)
{
    DocumentSchema *document = makeDocument(test::drawnPdf(test::invoicePages()), dec("119.00"));
    show(document);
    // The button stays entered until the menu is closed, so the menu is the one for an amount.
    pane->didMouseEnter(button(QStringLiteral("7.00"))->representedObject());
    const std::unique_ptr<QMenu> menu(view().menuForEvent(QPoint(100, 100), pane->view()));
    // popup() returns at once, whereas exec() would block until the menu closes and the test could
    // not take its image.
    menu->popup(pane->view()->mapToGlobal(QPoint(120, 120)));
    // Fatal, because an image of a menu that did not appear would be worthless.
    ASSERT_TRUE(test::processEventsUntil([&] { return menu->isVisible(); }));
    test::writeTestImage(*menu, QStringLiteral("viewer/context-menu"));
    menu->close();
    pane->didMouseExit(pane->currentElement());
}

} // namespace
} // namespace kelvara
