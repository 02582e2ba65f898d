/*
 * Lets the user link a document to a contact or a category by typing or choosing its title. One
 * class serves both: m_link selects the label, property key, entity name and model calls, and
 * these must agree in each method. The combo box receives its source and document when observation
 * starts and gives them up when it ends. A chosen text goes to doSetValue(), which compares it
 * with the current title, edits the link and refreshes the box from the document.
 */
#include "gui/inspector/InfoRecordPanels.h"

#include "core/foundation/text/Localization.h"
#include "core/model/ContactAssignment.h"
#include "core/model/Context.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/CategorySchema.h"
#include "gui/inspector/MVComboBox.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// Trimmed of white space other than line breaks.
QString trimmedKeepingNewlines(const QString &text)
{
    // A line break stops the trimming at either end: space, "Rent", space, newline, space becomes
    // "Rent", space, newline. Text made only of spaces ends with start equal to end and gives an
    // empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QLabel *panelHeader(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(lc(text), parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// --- Contact and category -------------------------------------------------------

InfoLinkPanel::InfoLinkPanel(Link link, QObject *parent) : MxInfoPanel(parent), m_link(link) {}

QWidget *InfoLinkPanel::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    QLabel *header =
        panelHeader(m_link == Link::contact ? QStringLiteral("Contact") : QStringLiteral("Category"), content());
    layout->addWidget(header);
    m_comboBox = new MVComboBox(content());
    header->setBuddy(m_comboBox);
    m_comboBox->setObjectName(m_link == Link::contact ? QStringLiteral("contact") : QStringLiteral("category"));
    // This callback is the one way a choice in the box gets to the document; refresh() carries the
    // title in the other direction.
    m_comboBox->action = [this](const QString &text) { doSetValue(text); };
    layout->addWidget(m_comboBox);
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

void InfoLinkPanel::addRepresentedObjectObservers()
{
    // The combo box is created in loadView(), so the view has to exist before the box is given its
    // source.
    view();
    m_comboBox->setSource(context(), m_link == Link::contact ? QStringLiteral("ContactSchema")
                                                             : QStringLiteral("CategorySchema"));
    m_comboBox->setRepresentedObject(documentUid(),
                                     m_link == Link::contact ? QStringLiteral("contact") : QStringLiteral("category"));
    MxInfoPanel::addRepresentedObjectObservers();
}

void InfoLinkPanel::removeRepresentedObjectObservers()
{
    // The reverse of the order used when adding: the observers go first, then the box lets go of
    // its document and finally of the context.
    MxInfoPanel::removeRepresentedObjectObservers();
    // The box is null if the view was never loaded, and this method does not load it.
    if (m_comboBox) {
        m_comboBox->setRepresentedObject({}, {});
        m_comboBox->setSource(nullptr, {});
    }
}

QSet<QString> InfoLinkPanel::observedKeys() const
{
    return {m_link == Link::contact ? QStringLiteral("contact") : QStringLiteral("category"),
            QStringLiteral("confirmed")};
}

// Renaming a contact or category changes that record and not the document's link, so watching the
// document's keys alone would leave an old title in the box.
QSet<QString> InfoLinkPanel::observedEntities() const
{
    return {m_link == Link::contact ? QStringLiteral("ContactSchema") : QStringLiteral("CategorySchema")};
}

void InfoLinkPanel::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // The list is reloaded before the title is shown, so that a record just created or renamed is
    // already among the choices.
    m_comboBox->reloadTitles();
    const std::optional<QString> title = m_link == Link::contact ? mxContactTitle(*shown) : mxCategoryTitle(*shown);
    m_comboBox->showTitle(title.value_or(QString()));
    m_comboBox->setEnabled(!isLocked());
}

void InfoLinkPanel::doSetValue(const QString &text)
{
    const QString trimmed = trimmedKeepingNewlines(text);
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // Nothing to do when the text names what the document has already.
    const std::optional<QString> current = m_link == Link::contact ? mxContactTitle(*shown) : mxCategoryTitle(*shown);
    // No link counts as an empty title, so leaving an empty box empty edits nothing. The
    // comparison is exact: "rent" against a stored "Rent" goes on to the edit.
    if (trimmed == current.value_or(QString()))
        return;
    // Saved at once, as a new tag is: the sidebar reads the store, so a new
    // contact or category gets its node only once it is stored.
    if (m_link == Link::contact) {
        edit(
            lc(QStringLiteral("Contact")),
            [&](DocumentSchema &document) {
                // Emptying the box removes the link from the document; any other text is assigned
                // by title.
                if (trimmed.isEmpty())
                    mxSetContact(document, std::nullopt);
                else
                    mxAssignContactWithTitle(document, trimmed);
            },
            true);
    } else {
        edit(
            lc(QStringLiteral("Category")),
            [&](DocumentSchema &document) {
                if (trimmed.isEmpty()) {
                    document.setCategory(std::nullopt);
                    return;
                }
                // The lookup returns a more general type, so the cast both converts it and guards
                // against null. If it yields no category, the document keeps the one it had.
                // Unlike the contact branch, the link is set here, by uid.
                if (auto *category = dynamic_cast<CategorySchema *>(mxAssignByTitleWithEntityName(
                        document, QStringLiteral("CategorySchema"), trimmed)))
                    document.setCategory(category->uid());
            },
            true);
    }
    // Runs whatever edit() returned, so the box ends up showing the title the document really has.
    refresh();
}

} // namespace kelvara
