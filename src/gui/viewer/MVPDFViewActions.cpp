// The menus, their validation, the page operations and the set-field and
// create actions of MVPDFView.

#include "gui/viewer/MVPDFView.h"

#include "core/documents/MVFoundElement.h"
#include "core/documents/PdfWriteBack.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/text/TextHelpers.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/library/LibraryModules.h"
#include "core/model/ContactAssignment.h"
#include "core/model/ContactSchema.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TaxDetails.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/pdf/PdfPageEditing.h"
#include "core/pdf/SmartPDFDocument.h"
#include "gui/viewer/MVPDFController.h"
#include "gui/viewer/MVPDFDetailViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>

namespace kelvara {

namespace {

QString viewerText(const char *key) { return Localization::shared().lc(QString::fromUtf8(key)); }

// Saves at once through the document's own context. A document without a context is skipped
// silently, and no result reaches the caller, so the actions below go on alike in either case.
void saveDocument(DocumentSchema &document)
{
    if (Context *context = document.managedObjectContext())
        mxSaveAndHandleError(*context);
}

} // namespace

// Null both without a pane and when the pane has no document, so callers need a single test.
DocumentSchema *MVPDFView::shownDocument() const { return m_viewController ? m_viewController->document() : nullptr; }

// Answers false when no document is shown, so "not locked" does not imply that there is one. The
// page operations therefore test shownDocument() as well.
bool MVPDFView::isLocked() const
{
    const DocumentSchema *document = shownDocument();
    return document && mxIsLocked(*document);
}

// Has to agree with the cases in validate() that set the mark: validateMenu() drops the mark of a
// command that is missing here.
bool MVPDFView::carriesCheckMark(Command command)
{
    switch (command) {
    case Command::SetPDFDisplayModeSingle:
    case Command::SetPDFDisplayModeSingleContinuous:
    case Command::SetPDFDisplayModeTwoUp:
    case Command::SetPDFDisplayModeTwoUpContinuous:
    case Command::TogglePDFAutoScales:
    case Command::TogglePDFControlsHUD:
        return true;
    default:
        return false;
    }
}

// --- Menus -----------------------------------------------------------------------

QAction *MVPDFView::addAction(QMenu *menu, const QString &title, Command command, std::function<void()> run)
{
    QAction *action = menu->addAction(title);
    // The object name is the item's identity. validateMenu() turns it back into a Command with
    // commandFromSelector(), and an item whose name yields none is left out of the validation.
    action->setObjectName(selectorOf(command));
    // An empty run leaves the action unconnected; the tax items use this because their handler
    // needs the action itself.
    if (run) {
        const QPointer<MVPDFView> self(this);
        connect(action, &QAction::triggered, this, [self, run = std::move(run)] {
            if (self)
                run();
        });
    }
    return action;
}

// Builds the menu for one point of the viewport in groups that depend on the found value under the
// pointer, the lock and the selection. Besides returning the menu it changes currentPageIndex. The
// parent owns the menu; with a null parent the caller has to delete it.
QMenu *MVPDFView::menuForEvent(QPoint viewportPoint, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool locked = isLocked();
    const std::optional<int> page = pageAt(viewportPoint, true);
    // Set before makePageMenu() runs, which reads it for its heading, and read again by the page
    // actions when they are triggered. A point that yields no page counts as page 0.
    currentPageIndex = page.value_or(0);

    // Found-value group.
    MVPDFDetailViewController *pane = m_viewController;
    if (pane && pane->isPointerInsideOfButton > 0 && pane->currentElement()) {
        // Used only to choose the items. Each handler asks the pane for its current element again
        // when it is triggered, so it acts on the element of that moment. The casts are tried in
        // order, and an element of no listed type adds just the separator.
        const std::shared_ptr<MVFoundElement> &element = pane->currentElement();
        if (foundElementCast<MVFoundNumber>(element)) {
            if (!locked) {
                addAction(menu, viewerText("Set Amount"), Command::SetAmount, [this] { doSetAmount(); });
                const std::shared_ptr<Library> opened = library();
                // Without an open library or its settings the amount item stands alone, with no
                // tax items.
                if (SettingsSchema *settings = opened ? opened->settingsShare() : nullptr) {
                    for (const Decimal &rate : mxTaxRatesList(*settings)) {
                        QString title = viewerText("Set Tax as %@%%");
                        // The rate goes in first, then the doubled percent sign shrinks to one: a
                        // rate of 19 turns "Set Tax as %@%%" into "Set Tax as 19%".
                        title.replace(QStringLiteral("%@"), rate.toString()).replace(QStringLiteral("%%"), QStringLiteral("%"));
                        QAction *item = addAction(menu, title, Command::SetTax, {});
                        // The rate travels in the action's data, from which doSetTax() reads it
                        // back. The empty run above keeps this connection the only one, so a click
                        // sets the tax once.
                        item->setData(QVariant::fromValue(rate));
                        connect(item, &QAction::triggered, this, [this, item] { doSetTax(item->data()); });
                    }
                }
            }
        } else if (foundElementCast<MVFoundDate>(element)) {
            if (!locked)
                addAction(menu, viewerText("Set Date"), Command::SetDate, [this] { doSetDate(); });
        } else if (foundElementCast<MVFoundIBAN>(element)) {
            // The IBAN and VAT ID items are offered on a locked document too; their handlers do
            // not ask for the lock either.
            addAction(menu, viewerText("Set IBAN"), Command::SetIBAN, [this] { doSetIBAN(); });
            addAction(menu, viewerText("Set IBAN for Contact"), Command::SetIBANForContact,
                      [this] { doSetIBANForContact(); });
        } else if (foundElementCast<MVFoundVatId>(element)) {
            addAction(menu, viewerText("Set VAT ID for Contact"), Command::SetVatIdForContact,
                      [this] { doSetVatIdForContact(); });
        } else if (foundElementCast<MVFoundIdentifier>(element)) {
            if (!locked) {
                addAction(menu, viewerText("Set Title"), Command::SetTitle, [this] { doSetTitle(); });
                addAction(menu, viewerText("Set Reference"), Command::SetReference, [this] { doSetReference(); });
            }
        }
        menu->addSeparator();
    }

    // Selection group.
    if (!locked) {
        // A locked document loses these three items, while tag and note below stay available.
        addAction(menu, viewerText("Set selection as contact"), Command::CreateContact, [this] { doCreateContact(); });
        addAction(menu, viewerText("Set selection as reference"), Command::CreateReference,
                  [this] { doCreateReference(); });
        addAction(menu, viewerText("Set selection as title"), Command::CreateTitle, [this] { doCreateTitle(); });
    }
    addAction(menu, viewerText("Add selection as tag"), Command::CreateTag, [this] { doCreateTag(); });
    addAction(menu, viewerText("Add selection to note"), Command::CreateNote, [this] { doCreateNote(); });
    QAction *payment = addAction(menu, viewerText("Payment with purpose"), Command::CreatePayment,
                                 [this] { doCreatePayment(); });
    const DocumentSchema *document = shownDocument();
    // Hidden rather than greyed out when there is nothing to pay or nothing selected. validate()
    // repeats the condition for the enabled state and does not touch the visibility.
    payment->setVisible(document && hasBankPaymentData(*document) && hasSelection());

    if (!locked) {
        menu->addSeparator();
        // Being a child of the menu, the submenu is deleted with it. validateMenu() does not
        // descend into submenus, so this one validates itself when it is about to show.
        QMenu *pages = makePageMenu(false, menu);
        QAction *item = menu->addMenu(pages);
        item->setText(viewerText("PDF Document"));
        item->setObjectName(QStringLiteral("PDF Document"));
    }
    menu->addSeparator();

    // The view's own items.
    addAction(menu, viewerText("Copy"), Command::Copy, [this] {
        if (hasSelection())
            QGuiApplication::clipboard()->setText(selectionText());
    });
    menu->addSeparator();
    addAction(menu, viewerText("Zoom In"), Command::ZoomIn, [this] { zoomIn(); });
    addAction(menu, viewerText("Zoom Out"), Command::ZoomOut, [this] { zoomOut(); });
    addAction(menu, viewerText("Actual Size"), Command::SetPDFActualSize, [this] { setPDFActualSize(); });
    addAction(menu, viewerText("Automatically Resize"), Command::TogglePDFAutoScales,
              [this] { togglePDFAutoScales(); });
    menu->addSeparator();
    addAction(menu, viewerText("Single Page"), Command::SetPDFDisplayModeSingle,
              [this] { setPDFDisplayModeSingle(); });
    addAction(menu, viewerText("Single Page Continuous"), Command::SetPDFDisplayModeSingleContinuous,
              [this] { setPDFDisplayModeSingleContinuous(); });
    addAction(menu, viewerText("Two Pages"), Command::SetPDFDisplayModeTwoUp, [this] { setPDFDisplayModeTwoUp(); });
    addAction(menu, viewerText("Two Pages Continuous"), Command::SetPDFDisplayModeTwoUpContinuous,
              [this] { setPDFDisplayModeTwoUpContinuous(); });

    // Comes last because it walks the actions present now; an item added later would miss its
    // check mark and enabled state.
    validateMenu(menu);
    return menu;
}

// Serves both the context menu and the button of the controls bar. Callers set currentPageIndex
// first, since the heading is fixed here and does not follow later scrolling.
QMenu *MVPDFView::makePageMenu(bool withIcons, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const int n = pageCount();
    const qint64 i = currentPageIndex;
    QString title = viewerText("Page %d of %d");
    // Each call replaces the first "%d" still left, so the page number must go in before the
    // count: index 0 of 3 pages gives "Page 1 of 3". A translation has to keep both placeholders
    // in this order.
    title.replace(title.indexOf(QStringLiteral("%d")), 2, QString::number(i + 1));
    title.replace(title.indexOf(QStringLiteral("%d")), 2, QString::number(n));
    QAction *heading = menu->addAction(title);
    heading->setEnabled(false);
    menu->addSeparator();
    const auto item = [&](const char *text, Command command, const char *icon, const char *themeIcon,
                          std::function<void()> run) {
        QAction *action = addAction(menu, viewerText(text), command, std::move(run));
        action->setProperty("mxContextMenuItem", true);
        // The symbol name is stored even without icons; the picture itself comes from the theme
        // name.
        action->setProperty("symbol", QString::fromLatin1(icon));
        if (withIcons)
            action->setIcon(QIcon::fromTheme(QString::fromLatin1(themeIcon)));
        return action;
    };
    item("Move page up", Command::PDFPageMoveUp, "arrow.up.document", "go-up",
         [this] { doPDFPageMoveUp(true); })
        ->setEnabled(i > 0);
    item("Move page down", Command::PDFPageMoveDown, "arrow.down.document", "go-down",
         [this] { doPDFPageMoveDown(true); })
        ->setEnabled(i < n - 1);
    menu->addSeparator();
    item("Rotate page to the left", Command::PDFPageRotateLeft, "rotate.left", "object-rotate-left",
         [this] { doPDFPageRotateLeft(true); });
    item("Rotate page to the right", Command::PDFPageRotateRight, "rotate.right", "object-rotate-right",
         [this] { doPDFPageRotateRight(true); });
    item("Remove page", Command::PDFPageRemove, "trash", "edit-delete", [this] { doPDFPageRemove(true); })
        ->setEnabled(n > 1);
    menu->addSeparator();
    item("Append PDF document...", Command::PDFAppend, "document.badge.plus", "list-add",
         [this] { doPDFAppend(); });
    item("Remove PDF document", Command::PDFRemove, "document.badge.minus", "list-remove",
         [this] { doPDFRemove(); });
    // Shown menus follow the validation, as every menu of the view.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    return menu;
}

void MVPDFView::validateMenu(QMenu *menu) const
{
    // Works on the direct actions only. Separators, the heading and submenu entries carry no
    // command and keep their state.
    for (QAction *action : menu->actions()) {
        const std::optional<Command> command = commandFromSelector(action->objectName());
        if (!command)
            continue;
        bool checked = false;
        const bool enabled = validate(*command, &checked);
        const bool checkable = carriesCheckMark(*command);
        // Checkable has to be set before the mark, since only a checkable action can be checked.
        action->setCheckable(checkable);
        if (checkable)
            action->setChecked(checked);
        action->setEnabled(enabled);
    }
}

// Returns whether the command is enabled and, through checked, whether it carries the mark. It
// changes nothing in the view, so it can run as often as a menu opens. A command without a case is
// enabled and unmarked.
bool MVPDFView::validate(Command command, bool *checked) const
{
    bool mark = false;
    bool enabled = true;
    // Means an opened PDF with at least one page. The database record in document is a separate
    // matter, and the page commands need both.
    const bool hasDocument = m_document && pageCount() > 0;
    const DocumentSchema *document = shownDocument();
    switch (command) {
    case Command::SetAmount:
        enabled = m_viewController && m_viewController->isPointerInsideOfButton > 0;
        break;
    case Command::CreateContact:
    case Command::CreateNote:
    case Command::CreateTitle:
        // Tests the collapsed text, as the create handlers do, so a selection that collapses to
        // nothing disables the item.
        enabled = !mxCollapsingWhitespace(m_selectionText).isEmpty();
        break;
    case Command::CreatePayment:
        enabled = document && hasBankPaymentData(*document) && hasSelection();
        break;
    case Command::PDFPageRotateLeft:
    case Command::PDFPageRotateRight:
    case Command::PDFAppend:
    case Command::PDFRemove:
        // The null test must come first, as the lock is read from the record.
        enabled = document && !mxIsLocked(*document) && hasDocument;
        break;
    // These need more than one page.
    case Command::PDFPageRemove:
    case Command::PDFPageMoveUp:
    case Command::PDFPageMoveDown:
        enabled = document && !mxIsLocked(*document) && hasDocument && pageCount() > 1;
        break;
    case Command::SetPDFDisplayModeSingle:
        enabled = hasDocument;
        // The four modes compare against the same field, so choosing one takes the mark from the
        // others.
        mark = m_displayMode == singlePage;
        break;
    case Command::SetPDFDisplayModeSingleContinuous:
        enabled = hasDocument;
        mark = m_displayMode == singlePageContinuous;
        break;
    case Command::SetPDFDisplayModeTwoUp:
        enabled = hasDocument;
        mark = m_displayMode == twoUp;
        break;
    case Command::SetPDFDisplayModeTwoUpContinuous:
        enabled = hasDocument;
        mark = m_displayMode == twoUpContinuous;
        break;
    case Command::TogglePDFAutoScales:
        enabled = hasDocument;
        mark = m_autoScales;
        break;
    case Command::SetPDFActualSize:
    case Command::ZoomIn:
    case Command::ZoomOut:
        enabled = hasDocument;
        break;
    case Command::TogglePDFControlsHUD:
        // Sets the mark only; the command stays enabled even without a PDF.
        mark = pdfControlsHUDEnabled();
        break;
    case Command::Copy:
        enabled = hasSelection();
        break;
    default: // the view's other commands are always enabled
        break;
    }
    // A caller interested in the enabled state alone may pass null.
    if (checked)
        *checked = mark;
    return enabled;
}

// --- Page operations ------------------------------------------------------------

int MVPDFView::chosenPageIndex(bool fromPageMenu)
{
    // A page menu has already fixed its page when it was built, so the action hits the page named
    // in the heading even if the view has scrolled since.
    if (fromPageMenu)
        return int(currentPageIndex);
    // Any other caller means the page in the middle of the view, or page 0 when there is none. It
    // is stored too, so currentPageIndex names the page last acted on.
    currentPageIndex = pageAtVisibleCentre().value_or(0);
    return int(currentPageIndex);
}

void MVPDFView::doPDFPageRotateLeft(bool fromPageMenu)
{
    if (!shownDocument() || isLocked() || !m_document)
        return;
    // The last argument is the direction, true for left and false for right. editDone() runs only
    // after a reported success, so a failed rotation stores nothing.
    if (PdfPageEditing::rotatePage(*m_document, chosenPageIndex(fromPageMenu), true))
        editDone(QStringLiteral("rotated-left"));
}

void MVPDFView::doPDFPageRotateRight(bool fromPageMenu)
{
    if (!shownDocument() || isLocked() || !m_document)
        return;
    if (PdfPageEditing::rotatePage(*m_document, chosenPageIndex(fromPageMenu), false))
        editDone(QStringLiteral("rotated-right"));
}

void MVPDFView::doPDFPageRemove(bool fromPageMenu)
{
    // At least two pages are required, so this never empties the PDF; dropping the whole file is
    // the work of doPDFRemove().
    if (!shownDocument() || isLocked() || !m_document || m_document->pageCount() < 2)
        return;
    if (PdfPageEditing::removePage(*m_document, chosenPageIndex(fromPageMenu)))
        editDone(QStringLiteral("removed-page"));
}

void MVPDFView::doPDFPageMoveUp(bool fromPageMenu)
{
    if (!shownDocument() || isLocked() || !m_document)
        return;
    // True moves the page towards the start, false towards the end. The view then returns to its
    // former page number, not to the moved page.
    if (PdfPageEditing::movePage(*m_document, chosenPageIndex(fromPageMenu), true))
        editDone(QStringLiteral("moved-page-up"));
}

void MVPDFView::doPDFPageMoveDown(bool fromPageMenu)
{
    if (!shownDocument() || isLocked() || !m_document)
        return;
    if (PdfPageEditing::movePage(*m_document, chosenPageIndex(fromPageMenu), false))
        editDone(QStringLiteral("moved-page-down"));
}

void MVPDFView::doPDFAppend()
{
    if (!shownDocument() || isLocked() || !m_document)
        return;
    auto *dialog = new QFileDialog(window(), viewerText("Append PDF document..."));
    // Nobody holds on to the dialog: open() returns at once and the dialog deletes itself when
    // closed. The choice arrives later through fileSelected, hence the guarded pointer to the
    // view.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("PDF and images (*.pdf *.PDF *.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp *.webp)"));
    dialog->setWindowModality(Qt::WindowModal);
    const QPointer<MVPDFView> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->appendFile(path);
    });
    dialog->open();
}

void MVPDFView::appendFile(const QString &path)
{
    // Tested again although doPDFAppend() did so, because the document shown or its lock may have
    // changed while the dialog was open.
    if (!shownDocument() || isLocked() || !m_document)
        return;
    PdfPageEditing::appendFile(*m_document, path);
    // Also when nothing could be appended: the document is stored as shown.
    editDone(QStringLiteral("added-page"));
}

void MVPDFView::doPDFRemove()
{
    DocumentSchema *document = shownDocument();
    if (!document || mxIsLocked(*document))
        return;
    // Clears the current file and the original kept beside it. Only the record changes here: the
    // opened m_document and m_pdfBytes stay as they are, and no save is requested.
    document->setAsset(std::nullopt);
    document->setAssetOriginal(std::nullopt);
}

// Common end of the page edits, called once m_document has changed. It takes the new bytes,
// redraws the view from them, tells the listeners and then hands the bytes to the database. The
// reason is passed through to the database update unchanged.
void MVPDFView::editDone(const QString &reason)
{
    // If the edited PDF cannot be written out, m_pdfBytes and the database keep the former state.
    const std::optional<QByteArray> bytes = m_document->dataRepresentation();
    if (!bytes)
        return;
    // Must precede updateDocumentInDatabase(), which sends this field and not the document.
    m_pdfBytes = *bytes;
    // Noted before the reload and restored after it, so the reader stays at the same page number.
    const int page = m_currentPage;
    reloadRendering();
    goToPage(page);
    updateSearchHighlights();
    Q_EMIT documentChanged();
    updateDocumentInDatabase(reason);
}

void MVPDFView::updateDocumentInDatabase(const QString &reason)
{
    DocumentSchema *document = shownDocument();
    if (!document)
        return;
    // Without a uid, bytes or an open library with an import module the method returns silently:
    // the view shows the edit, but nothing is stored.
    const std::optional<QString> uid = document->uid();
    if (!uid || m_pdfBytes.isEmpty())
        return;
    const std::shared_ptr<Library> opened = library();
    const std::shared_ptr<LibraryImportModule> module = opened ? importModuleOf(*opened) : nullptr;
    if (!module)
        return;
    // The callback carries this flag instead of the view, so it never touches a view that is gone.
    // Once the flag has been released or set to false, it answers false.
    const std::weak_ptr<std::atomic<bool>> alive = m_alive;
    // The namespace is needed: inside the class the plain name finds the member, which hides the
    // free function. The record is named by its uid, not passed as a pointer.
    kelvara::updateDocumentInDatabase(opened, module->importQueue(), *uid, m_pdfBytes, reason, [alive] {
        const auto flag = alive.lock();
        return flag && flag->load();
    });
}

// --- Set-field actions ----------------------------------------------------------

namespace {

// The pane's current element as T, and the shown document; nothing when
// either is missing.
template<typename T>
std::pair<const T *, DocumentSchema *> target(MVPDFDetailViewController *pane, DocumentSchema *document)
{
    // Either both pointers are set or both are null, so callers test the element alone. The
    // element is borrowed from the pane and must not be kept beyond the action.
    if (!pane)
        return {nullptr, nullptr};
    const T *element = foundElementCast<T>(pane->currentElement());
    if (!element || !document)
        return {nullptr, nullptr};
    return {element, document};
}

} // namespace

void MVPDFView::doSetAmount()
{
    const auto [element, document] = target<MVFoundNumber>(m_viewController, shownDocument());
    if (!element)
        return;
    // The lock prevents the change but not the save that follows; the tax, date, title and
    // reference actions work the same way.
    if (!mxIsLocked(*document))
        setGrossUpdatingRate(*document, element->decimalNumber());
    saveDocument(*document);
}

void MVPDFView::doSetTax(const std::optional<QVariant> &rate)
{
    const auto [element, document] = target<MVFoundNumber>(m_viewController, shownDocument());
    if (!element)
        return;
    // With a readable rate the found number is filed under that percentage and the tax sum is
    // recalculated. Without one the number itself becomes the tax: a found 19.00 is then stored as
    // a tax of 19.00.
    if (!mxIsLocked(*document) && element->decimalNumber()) {
        if (const std::optional<Decimal> percent = rate ? exactDecimalIn(*rate) : std::nullopt) {
            mxSetTaxDetailWithPercent(*document, *percent, element->decimalNumber());
            mxTaxUpdateSum(*document);
        } else {
            // The existing tax values go first, so that the single amount does not stand beside
            // older entries for particular rates.
            removeAllTaxValues(*document);
            document->setTax(element->decimalNumber());
        }
    }
    saveDocument(*document);
}

void MVPDFView::doSetDate()
{
    const auto [element, document] = target<MVFoundDate>(m_viewController, shownDocument());
    if (!element)
        return;
    if (!mxIsLocked(*document))
        setDayDate(*document, element->date());
    saveDocument(*document);
}

void MVPDFView::doSetPaymentDate()
{
    const auto [element, document] = target<MVFoundDate>(m_viewController, shownDocument());
    if (!element)
        return;
    // Unlike the document date, the payment date is set without asking for the lock.
    setDayPaymentDate(*document, element->date());
    saveDocument(*document);
}

void MVPDFView::doSetIBAN()
{
    const auto [element, document] = target<MVFoundIBAN>(m_viewController, shownDocument());
    if (!element)
        return;
    // An element without a string leaves the stored IBAN alone instead of clearing it.
    if (element->string())
        document->setIban(element->string());
    saveDocument(*document);
}

void MVPDFView::doSetTitle()
{
    const auto [element, document] = target<MVFoundIdentifier>(m_viewController, shownDocument());
    if (!element)
        return;
    if (!mxIsLocked(*document))
        document->setTitle(element->string());
    saveDocument(*document);
}

void MVPDFView::doSetReference()
{
    const auto [element, document] = target<MVFoundIdentifier>(m_viewController, shownDocument());
    if (!element)
        return;
    if (!mxIsLocked(*document))
        document->setReference(element->string());
    saveDocument(*document);
}

void MVPDFView::doSetIBANForContact()
{
    const auto [element, document] = target<MVFoundIBAN>(m_viewController, shownDocument());
    if (!element)
        return;
    // Writes to the contact, not to the document, and does not consult the document's lock.
    // Without a contact nothing is set.
    if (ContactSchema *contact = mxContact(*document); contact && element->string())
        contact->setIban(element->string());
    saveDocument(*document);
}

void MVPDFView::doSetVatIdForContact()
{
    const auto [element, document] = target<MVFoundVatId>(m_viewController, shownDocument());
    if (!element)
        return;
    if (ContactSchema *contact = mxContact(*document); contact && element->string())
        contact->setVatId(element->string());
    saveDocument(*document);
}

// --- Create actions -------------------------------------------------------------

void MVPDFView::doCreateContact()
{
    // The collapsed text serves both as the test for an empty selection and as the value stored.
    // Unlike the set-field actions, the create actions do not call saveDocument() themselves.
    const QString text = mxCollapsingWhitespace(m_selectionText);
    DocumentSchema *document = shownDocument();
    if (text.isEmpty() || !document || mxIsLocked(*document))
        return;
    mxAssignContactWithTitle(*document, text);
}

void MVPDFView::doCreateReference()
{
    const QString text = mxCollapsingWhitespace(m_selectionText);
    DocumentSchema *document = shownDocument();
    if (text.isEmpty() || !document || mxIsLocked(*document))
        return;
    document->setName(text);
}

void MVPDFView::doCreateTitle()
{
    const QString text = mxCollapsingWhitespace(m_selectionText);
    DocumentSchema *document = shownDocument();
    if (text.isEmpty() || !document || mxIsLocked(*document))
        return;
    document->setTitle(text);
}

void MVPDFView::doCreateTag()
{
    const QString text = mxCollapsingWhitespace(m_selectionText);
    DocumentSchema *document = shownDocument();
    // The lock is not tested here or in doCreateNote(), matching the menu, which offers both on
    // locked documents.
    if (text.isEmpty() || !document)
        return;
    mxAddTagTitles(*document, {text});
}

void MVPDFView::doCreateNote()
{
    const QString text = mxCollapsingWhitespace(m_selectionText);
    DocumentSchema *document = shownDocument();
    if (text.isEmpty() || !document)
        return;
    // Missing notes count as empty, and existing notes are kept with the selection added at their
    // end.
    document->setNotes(document->notes().value_or(QString()) + text);
}

void MVPDFView::doCreatePayment()
{
    const QString text = mxCollapsingWhitespace(m_selectionText);
    DocumentSchema *document = shownDocument();
    if (text.isEmpty() || !document || !hasBankPaymentData(*document))
        return;
    // Changes nothing in the document. The selected text goes out as a notification under the key
    // "object", and carrying out the payment is left to whoever observes it.
    NotificationCenter::defaultCenter().post(QStringLiteral("mx_shouldPerformPayment"), nullptr,
                                             {{QStringLiteral("object"), text}});
}

} // namespace kelvara
