/*
 * Gives inspector panels their shared link to a document: finding its record, redrawing on changes
 * and editing it. Setting a document connects the panel to the context's change signal and calls
 * refresh(); handleChange() then calls it again for changes that match observedKeys() or
 * observedEntities(). Edits and lock tests go through document(), which remembers the record's id
 * between lookups.
 */
#include "gui/inspector/MxInfoPanel.h"

#include "core/documents/DocumentLock.h"
#include "core/documents/UserEdit.h"
#include "core/library/Library.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"

#include "core/foundation/text/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {

MxInfoPanel::MxInfoPanel(QObject *parent) : MxViewControllerBase(parent) {}

QWidget *MxInfoPanel::loadView()
{
    auto *view = new QWidget;
    // Starts without height; setPanelHeight() fixes it later.
    view->resize(kInitialWidth, 0);
    m_panelView = view;
    m_content = new QWidget(view);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content);
    return view;
}

std::shared_ptr<Context> MxInfoPanel::context() const
{
    const std::shared_ptr<Library> owner = library();
    return owner ? owner->moc() : nullptr;
}

DocumentSchema *MxInfoPanel::document() const
{
    const QString uid = documentUid();
    const std::shared_ptr<Context> moc = context();
    if (uid.isEmpty() || !moc)
        return nullptr;
    // The record's id saves a fetch per lookup; the uid still decides.
    if (m_documentID) {
        // The remembered id may point to a record that is gone, deleted or of another uid after a
        // document change; each case falls through to the fetch. An unset deleted flag counts as
        // not deleted.
        auto *known = record_cast<DocumentSchema>(moc->existingObject(*m_documentID));
        if (known && known->uid() == uid && !known->deleted_().value_or(false))
            return known;
    }
    DocumentSchema *found = DocumentSchema::mxGetRecord(moc.get(), uid);
    m_documentID = found ? std::optional<ObjectID>(found->objectID()) : std::nullopt;
    return found;
}

// False without a document, so it does not mean that an edit is possible; edit() tests for the
// record itself.
bool MxInfoPanel::isLocked() const
{
    const DocumentSchema *shown = document();
    return shown && mxIsLocked(*shown);
}

void MxInfoPanel::addRepresentedObjectObservers()
{
    if (const std::shared_ptr<Context> moc = context()) {
        // Queued, so refresh() runs from the event loop and not inside the context's own signal.
        m_observation = connect(moc.get(), &Context::objectsDidChange, this, &MxInfoPanel::handleChange,
                                Qt::QueuedConnection);
    }
    view();
    refresh();
}

void MxInfoPanel::removeRepresentedObjectObservers()
{
    disconnect(m_observation);
}

void MxInfoPanel::handleChange(const ChangeEvent &event)
{
    // Read on arrival, so an event queued before a document change is compared with the document
    // shown now.
    const QString uid = documentUid();
    const QSet<QString> keys = observedKeys();
    const QSet<QString> entities = observedEntities();
    const auto touches = [&](const QList<RecordChange> &changes) {
        for (const RecordChange &change : changes) {
            // Observed entities match whatever their uid; other records must be the shown
            // document. With keys {"tax"}, a change of only "notes" is skipped, while an empty key
            // set accepts any change.
            if (entities.contains(change.entityName))
                return true;
            if (change.uid != uid)
                continue;
            if (keys.isEmpty())
                return true;
            for (auto it = change.changedValues.cbegin(); it != change.changedValues.cend(); ++it) {
                if (keys.contains(it.key()))
                    return true;
            }
        }
        return false;
    };
    if (touches(event.updated) || touches(event.inserted) || touches(event.deleted))
        refresh();
}

// Returns false, without running the change, for a missing or locked document. True means the
// change ran, not that saving succeeded.
bool MxInfoPanel::edit(const QString &actionName, const std::function<void(DocumentSchema &)> &change, bool save)
{
    DocumentSchema *shown = document();
    if (!shown || mxIsLocked(*shown))
        return false;
    Context *moc = shown->managedObjectContext();
    performUserEdit(*moc, actionName, [&] { change(*shown); });
    if (save)
        mxSaveAndHandleError(*moc);
    return true;
}

void MxInfoPanel::setPanelHeight(int height)
{
    QWidget *panel = m_panelView;
    // An unchanged height emits nothing, so a listener that lays out again and returns here with
    // the same value cannot loop.
    if (!panel || panel->height() == height)
        return;
    panel->resize(panel->width(), height);
    panel->setFixedHeight(height);
    Q_EMIT heightChanged(height);
}

QLabel *MxInfoPanel::captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(lc(text), parent);
    QFont font = label->font();
    font.setPointSizeF(10);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace kelvara
