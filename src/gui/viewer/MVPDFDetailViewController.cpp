/*
 * Ties the document viewer, the inspector and the drop target together around one represented
 * document. Setting a document hands it to both child controllers, subscribes to redraw requests
 * and follows the file reference, which decides whether the viewer or the drop target is on top;
 * taking the document away undoes these steps. Found-value buttons then call in: entering tints a
 * field and posts a highlight, leaving restores the colours, and a click writes the value by its
 * kind and saves. The kind is found by trying casts in turn, and the modifier keys are read at
 * that moment to tell gross from tax.
 */
#include "gui/viewer/MVPDFDetailViewController.h"

#include "gui/inspector/MVInfoViewController.h"

#include "core/documents/DocumentFileLoader.h"
#include "core/documents/MVFoundElement.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/library/Library.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TaxDetails.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "gui/ui/KeyboardModifiers.h"
#include "gui/viewer/FoundValueColors.h"
#include "gui/viewer/MVPDFController.h"
#include "gui/viewer/MVPDFDropTargetView.h"
#include "gui/viewer/MVPDFView.h"

#include <QApplication>
#include <QMetaObject>
#include <QScrollBar>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>

namespace kelvara {

// Both child controllers are made here, before any widget, with this object as their parent. They
// live as long as the pane, so the other methods can use them without waiting for loadView.
MVPDFDetailViewController::MVPDFDetailViewController(QObject *parent) : MxViewController(parent)
{
    m_pdfController = new MVPDFController(this);
    m_pdfController->setReferenceController(this);
    m_infoController = new MVInfoViewController(this);
    m_infoController->setReferenceController(this);
}

MVPDFDetailViewController::~MVPDFDetailViewController()
{
    // Deleting the loader first ends its signal connections, so updateFileShown can't be called
    // from it while the rest is torn down.
    m_fileLoader.reset();
    if (m_renderObserver)
        NotificationCenter::defaultCenter().removeObserver(*m_renderObserver);
}

// Builds the splitter from the children's views. The order of insertion matters twice: in the
// stack, index 0 is the viewer and index 1 the drop target, as updateFileShown expects, and in the
// splitter, index 0 is the stack and index 1 the inspector, as the stretch factors and sizes
// expect.
QWidget *MVPDFDetailViewController::loadView()
{
    auto *splitter = new QSplitter(Qt::Horizontal);
    auto *stack = new QStackedWidget(splitter);
    m_stack = stack;
    stack->addWidget(m_pdfController->view());
    auto *drop = new MVPDFDropTargetView(stack);
    m_dropImage = drop;
    drop->setDelegate(this);
    stack->addWidget(drop);
    splitter->addWidget(stack);
    QWidget *info = m_infoController->view();
    splitter->addWidget(info);
    // The inspector starts at its own minimum and keeps its width while the
    // pane grows or shrinks; the page takes the rest. Neither collapses.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({kViewerInitialWidth, info->minimumWidth()});
    m_pdfController->pdfView()->setViewController(this);
    m_pdfController->setDelegate(this);
    // The represented object may be set already, so the right page of the stack is chosen before
    // the view is handed out.
    updateFileShown();
    return splitter;
}

// The inspector rebuilds its panels; its fields are asked for each time.
QWidget *MVPDFDetailViewController::grossTextField() const { return m_infoController->grossTextField(); }

QWidget *MVPDFDetailViewController::dateTextField() const { return m_infoController->dateTextField(); }

DocumentSchema *MVPDFDetailViewController::document() const { return representedObject().value<DocumentSchema *>(); }

// A null document becomes an invalid QVariant, not a variant holding a null pointer, so that "no
// document" has a single form as the represented object.
void MVPDFDetailViewController::setDocument(DocumentSchema *document)
{
    setRepresentedObject(document ? QVariant::fromValue(document) : QVariant());
}

QColor MVPDFDetailViewController::defaultBackgroundColor() const
{
    return QApplication::palette().color(QPalette::Base);
}

// Notes the gross field's untinted colour for didMouseExit to restore. Without a gross field the
// colour stays invalid and didMouseExit falls back to defaultBackgroundColor().
void MVPDFDetailViewController::setupViewVisible()
{
    if (QWidget *gross = grossTextField())
        m_defaultTextFieldBackgroundColor = gross->palette().color(QPalette::Base);
}

void MVPDFDetailViewController::addRepresentedObjectObservers()
{
    // m_stack and m_dropImage are set in loadView, so the view is asked for before anything below
    // relies on them.
    view();
    {
        const DocumentSchema *shown = document();
        m_infoController->setDocumentUid(shown ? shown->uid().value_or(QString()) : QString());
    }
    m_pdfController->setDelegate(this);
    m_pdfController->pdfView()->setViewController(this);
    m_pdfController->setRepresentedObject(representedObject());
    // Identical bytes make the viewer rebuild nothing, so its own jump to the top can't be relied
    // on when the document changes; the scroll position is reset here as well.
    m_pdfController->pdfView()->verticalScrollBar()->setValue(0);
    // The handler is delivered through the main thread and may run after the pane has gone, hence
    // the guarded pointer instead of a plain this.
    const QPointer<MVPDFDetailViewController> self(this);
    m_renderObserver = std::make_unique<NotificationToken>(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("mx_shouldUpdatePDFView"), nullptr, NotificationCenter::Delivery::Main,
        [self](const Notification &) {
            if (self)
                self->triggerRender();
        }));
    // Whether the viewer or the drop target shows follows the file reference.
    if (DocumentSchema *shown = document()) {
        // A loader belongs to one document. Both of its signals lead to updateFileShown, which
        // reads the reference afresh, so it doesn't matter which of them arrives.
        m_fileLoader = std::make_unique<DocumentFileLoader>(*shown);
        connect(m_fileLoader.get(), &DocumentFileLoader::fileWillChange, this, &MVPDFDetailViewController::updateFileShown);
        connect(m_fileLoader.get(), &DocumentFileLoader::fileChanged, this, &MVPDFDetailViewController::updateFileShown);
    }
    if (m_dropImage)
        m_dropImage->updateContent();
    updateFileShown();
}

// Counterpart of addRepresentedObjectObservers: drops the subscription and the loader, then
// empties both child controllers so that neither keeps pointing at the old record.
void MVPDFDetailViewController::removeRepresentedObjectObservers()
{
    if (m_renderObserver) {
        NotificationCenter::defaultCenter().removeObserver(*m_renderObserver);
        m_renderObserver.reset();
    }
    m_fileLoader.reset();
    m_pdfController->setRepresentedObject(QVariant());
    m_infoController->setDocumentUid(QString());
}

// Picks the stack page from the document's file reference. A reference that is absent or empty
// brings up the drop target; with no document at all the viewer stays, since there is nothing a
// dropped file could be attached to. Before loadView has run there is no stack and the call does
// nothing.
void MVPDFDetailViewController::updateFileShown()
{
    auto *stack = qobject_cast<QStackedWidget *>(m_stack.data());
    if (!stack)
        return;
    const DocumentSchema *shown = document();
    const std::optional<QString> asset = shown ? shown->asset() : std::nullopt;
    const bool missing = shown && (!asset || asset->isEmpty());
    stack->setCurrentIndex(missing ? 1 : 0);
    if (m_dropImage)
        m_dropImage->updateContent();
}

// The highlights are recomputed at once because the new source may already return a different text
// than the old one.
void MVPDFDetailViewController::setSearchStringSource(std::function<QString()> source)
{
    m_pdfController->pdfView()->setSearchStringSource(std::move(source));
    m_pdfController->pdfView()->updateSearchHighlights();
}

void MVPDFDetailViewController::triggerRender()
{
    if (m_pdfController)
        m_pdfController->requestRender();
}

bool MVPDFDetailViewController::performDragOperation(const QMimeData *data)
{
    return m_dropImage && m_dropImage->performDrop(data);
}

bool MVPDFDetailViewController::isAddMode() const { return mxIsShiftKeyDown() || mxIsCommandKeyDown(); }

// --- Pointing ---------------------------------------------------------------------

void MVPDFDetailViewController::setFieldBackground(QWidget *field, const QColor &color)
{
    // Callers pass the inspector's fields unchecked, so a null field is accepted here. An invalid
    // colour leaves the palette as it is.
    if (!field || !color.isValid())
        return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, color);
    field->setPalette(palette);
}

void MVPDFDetailViewController::postValueHighlightUpdateWithUserInfo(const QVariantMap &userInfo)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("mx_shouldUpdateValueHighlights"), nullptr, userInfo);
}

// Counts the pointer in and remembers the element before looking at its kind, so the matching
// didMouseExit balances even for kinds that have no highlight. Numbers go to
// handleNumberMouseEnter, since their target depends on the Option key.
void MVPDFDetailViewController::didMouseEnter(const std::shared_ptr<MVFoundElement> &element)
{
    ++isPointerInsideOfButton;
    m_currentElement = element;
    QColor color;
    QString name;
    if (foundElementCast<MVFoundNumber>(element)) {
        handleNumberMouseEnter();
        return;
    }
    if (foundElementCast<MVFoundDate>(element)) {
        color = withAlpha(kelvaraDateColor(), 0.25);
        setFieldBackground(dateTextField(), color);
        name = QStringLiteral("date");
    } else if (foundElementCast<MVFoundIdentifier>(element)) {
        color = withAlpha(kelvaraIdentColor(), 0.25);
        name = QStringLiteral("ident");
    } else if (foundElementCast<MVFoundIBAN>(element)) {
        color = withAlpha(kelvaraIbanColor(), 0.25);
        name = QStringLiteral("iban");
    } else {
        // A kind without a colour posts nothing; the count and the current element have still been
        // updated.
        return;
    }
    postValueHighlightUpdateWithUserInfo({{QStringLiteral("name"), name},
                                          {QStringLiteral("color"), color},
                                          {QStringLiteral("defaultColor"), defaultBackgroundColor()}});
}

// With Option held the number is meant as tax: the gross field gets its default colour back, and
// "action" says whether a click would add or replace. Without Option the gross field is tinted.
// The key is read on entering, so pressing it later doesn't change a highlight already posted.
void MVPDFDetailViewController::handleNumberMouseEnter()
{
    QVariantMap info;
    if (mxIsOptionKeyDown()) {
        setFieldBackground(grossTextField(), defaultBackgroundColor());
        info = {{QStringLiteral("name"), QStringLiteral("tax")},
                {QStringLiteral("color"), kelvaraTaxColor()},
                {QStringLiteral("action"), isAddMode() ? QStringLiteral("add") : QStringLiteral("set")}};
    } else {
        const QColor color = withAlpha(kelvaraAmountColor(), 0.25);
        setFieldBackground(grossTextField(), color);
        info = {{QStringLiteral("name"), QStringLiteral("gross")}, {QStringLiteral("color"), color}};
    }
    info.insert(QStringLiteral("defaultColor"), defaultBackgroundColor());
    postValueHighlightUpdateWithUserInfo(info);
}

void MVPDFDetailViewController::didMouseExit(const std::shared_ptr<MVFoundElement> &element)
{
    --isPointerInsideOfButton;
    // When buttons overlap, entering B can arrive before leaving A. The count then goes 1, 2, 1,
    // and the late exit of A must not wipe the highlight of B, which is the current element by
    // then.
    if (m_currentElement != element)
        return;
    m_currentElement.reset();
    const QColor restore =
        m_defaultTextFieldBackgroundColor.isValid() ? m_defaultTextFieldBackgroundColor : defaultBackgroundColor();
    // Both fields are restored whatever the element's kind was, so the kind needn't be looked up
    // again.
    setFieldBackground(grossTextField(), restore);
    setFieldBackground(dateTextField(), restore);
    postValueHighlightUpdateWithUserInfo({{QStringLiteral("name"), QString()},
                                          {QStringLiteral("color"), defaultBackgroundColor()},
                                          {QStringLiteral("defaultColor"), defaultBackgroundColor()}});
}

// --- Clicking ---------------------------------------------------------------------

namespace {

// A record without a context has nowhere to be saved, so the change then stays in memory.
void saveClicked(DocumentSchema &document)
{
    if (Context *context = document.managedObjectContext())
        mxSaveAndHandleError(*context);
}

} // namespace

void MVPDFDetailViewController::didClick(const std::shared_ptr<MVFoundElement> &element)
{
    DocumentSchema *shown = document();
    if (!shown)
        return;
    if (foundElementCast<MVFoundNumber>(element)) {
        handleNumberClick(element, *shown);
        return;
    }
    didClickRest(element, *shown);
}

void MVPDFDetailViewController::handleNumberClick(const std::shared_ptr<MVFoundElement> &element,
                                                  DocumentSchema &document)
{
    // A locked document keeps its amounts, as the context menu keeps them.
    if (!mxIsLocked(document)) {
        if (mxIsOptionKeyDown())
            handleTaxClick(element, document);
        else
            setGrossUpdatingRate(document, foundElementCast<MVFoundNumber>(element)->decimalNumber());
    }
    // The save runs for a locked document too, though this method has changed nothing in it.
    saveClicked(document);
}

// Writes a clicked number as tax. If gross and tax give a rate that equals a configured one, the
// value is stored under that rate; otherwise all tax values are cleared and the bare value is set.
void MVPDFDetailViewController::handleTaxClick(const std::shared_ptr<MVFoundElement> &element,
                                               DocumentSchema &document)
{
    const MVFoundNumber *number = foundElementCast<MVFoundNumber>(element);
    if (!number || !number->decimalNumber())
        return;
    Decimal value = *number->decimalNumber();
    // In add mode the rate is worked out from the sum, not from the clicked number: a stored tax
    // of 7 and a click on 12 give 19, and 19 is what is compared and stored. A missing tax counts
    // as zero.
    if (isAddMode())
        value = value + document.tax().value_or(Decimal());
    const Decimal rate = rateFromGrossWithTax(document.gross().value_or(Decimal()), value);
    const std::shared_ptr<Library> opened = library();
    if (SettingsSchema *settings = opened ? opened->settingsShare() : nullptr) {
        for (const Decimal &configured : mxTaxRatesList(*settings)) {
            // The comparison is exact and the first match ends the search. A rate that isn't a
            // number matches nothing and falls through to the plain setTax below.
            if (!rate.isNaN() && configured == rate) {
                setTaxForRate(document, value, configured.toDouble());
                return;
            }
        }
    }
    removeAllTaxValues(document);
    document.setTax(value);
}

// Handles the kinds other than numbers. The lock holds back the date and the title; the IBAN and
// the contact's VAT ID are written either way. A VAT ID without a contact changes nothing, and an
// unknown kind returns before the save.
void MVPDFDetailViewController::didClickRest(const std::shared_ptr<MVFoundElement> &element,
                                             DocumentSchema &document)
{
    const bool locked = mxIsLocked(document);
    if (const MVFoundDate *date = foundElementCast<MVFoundDate>(element)) {
        if (!locked)
            setDayDate(document, date->date());
    } else if (const MVFoundIBAN *iban = foundElementCast<MVFoundIBAN>(element)) {
        document.setIban(iban->string());
    } else if (const MVFoundVatId *vatId = foundElementCast<MVFoundVatId>(element)) {
        if (ContactSchema *contact = mxContact(document))
            contact->setVatId(vatId->string());
    } else if (const MVFoundIdentifier *identifier = foundElementCast<MVFoundIdentifier>(element)) {
        if (!locked)
            document.setTitle(identifier->string());
    } else {
        return;
    }
    saveClicked(document);
}

// Takes the text as the IBAN without checking its form, and like a click on a found IBAN it
// doesn't ask for the lock.
void MVPDFDetailViewController::didClickText(const QString &text)
{
    DocumentSchema *shown = document();
    if (!shown)
        return;
    shown->setIban(text);
    saveClicked(*shown);
}

} // namespace kelvara
