/*
 * Picks the list kind from the "ViewMode" default, packs sidebar nodes into QVariants and back,
 * and builds list controllers from a process-wide table with one slot per kind. make() calls the
 * maker in the kind's slot or falls back to a pane that shows the title of the represented node.
 * That pane gets its node through representedNode(), which unpacks the represented object with
 * nodeFromVariant().
 */
#include "gui/window/DocumentListViewController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "gui/ui/TextStyles.h"

#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace kelvara {

namespace {

// Stands in for the list of a kind nobody registered: the node's title and
// what the pane is for.
class NodePaneViewController : public DocumentListViewController
{
public:
    using DocumentListViewController::DocumentListViewController;

protected:
    QWidget *loadView() override
    {
        auto *view = new QWidget;
        auto *layout = new QVBoxLayout(view);
        layout->setAlignment(Qt::AlignCenter);
        layout->setSpacing(8);
        m_title = makeLabel(QString(), TextStyle::title, false, view);
        m_title->setAlignment(Qt::AlignCenter);
        m_title->setObjectName(QStringLiteral("nodeTitle"));
        QLabel *line = makeLabel(kind() == DocumentListKind::table ? QStringLiteral("Documents, as a table")
                                                                   : QStringLiteral("Documents"),
                                 TextStyle::body, true, view);
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_title);
        layout->addWidget(line);
        showNode();
        return view;
    }
    void addRepresentedObjectObservers() override { showNode(); }

private:
    void showNode()
    {
        // No label exists before loadView() has run; loadView() calls this again at its end, so a
        // node set earlier still shows.
        if (!m_title)
            return;
        const std::shared_ptr<MVTreeObject> node = representedNode();
        m_title->setText(node ? node->title() : QString());
        // Measured after the text is set, so the layout cannot squeeze the label below the width
        // of the current title.
        m_title->setMinimumWidth(m_title->sizeHint().width());
    }

    QLabel *m_title = nullptr;
};

std::array<DocumentListMakers::Maker, 2> &makers()
{
    // Built on the first call, so a maker can be registered at any time, even during static
    // initialisation.
    static std::array<DocumentListMakers::Maker, 2> registered;
    return registered;
}

} // namespace

DocumentListKind documentListKindFromDefaults()
{
    // Only the number 1 selects the table; 0 or 2, for instance, gives the list.
    return UserDefaults::standard().value(QStringLiteral("ViewMode")).toInt() == 1 ? DocumentListKind::table
                                                                                   : DocumentListKind::list;
}

DocumentListViewController::DocumentListViewController(DocumentListKind kind, QObject *parent)
    : MxViewController(parent), m_kind(kind)
{
}

void DocumentListViewController::performDeinit()
{
    invalidate();
}

std::shared_ptr<MVTreeObject> DocumentListViewController::representedNode() const
{
    return nodeFromVariant(representedObject());
}

QVariant nodeVariant(const std::shared_ptr<MVTreeObject> &node)
{
    // A null node becomes an invalid variant, which nodeFromVariant() turns back into null.
    return node ? QVariant::fromValue(node) : QVariant();
}

std::shared_ptr<MVTreeObject> nodeFromVariant(const QVariant &value)
{
    // The stored type must match exactly: a variant of another type, or an invalid one, gives null
    // and is not converted.
    return value.metaType() == QMetaType::fromType<std::shared_ptr<MVTreeObject>>()
               ? value.value<std::shared_ptr<MVTreeObject>>()
               : nullptr;
}

void DocumentListMakers::setMaker(DocumentListKind kind, Maker maker)
{
    makers()[kind == DocumentListKind::table ? 1 : 0] = std::move(maker);
}

DocumentListViewController *DocumentListMakers::make(DocumentListKind kind)
{
    const Maker &maker = makers()[kind == DocumentListKind::table ? 1 : 0];
    // Calling an empty std::function would throw, so an unset slot has to be caught here.
    if (maker)
        return maker();
    return makeController<NodePaneViewController>(kind);
}

} // namespace kelvara
