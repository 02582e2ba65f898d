#pragma once

#include "core/navigation/MVTreeObject.h"
#include "gui/ui/MxViewController.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// The two ways the document list shows a node's documents: the list
// (`MVDocumentListViewController`) and the table
// (`MVDocumentTableViewController`), chosen by the user default "ViewMode"
// (1 = table).
enum class DocumentListKind { list, table };

// The kind "ViewMode" asks for now.
DocumentListKind documentListKindFromDefaults();

// The document list as the window's destination holds it: the represented
// object is the sidebar node whose documents it shows (a QVariant of
// std::shared_ptr<MVTreeObject>, see nodeVariant()); performDeinit() is its
// final tear-down, sent once it is replaced.
//
// Main thread only.
class DocumentListViewController : public MxViewController
{
    Q_OBJECT

public:
    explicit DocumentListViewController(DocumentListKind kind, QObject *parent = nullptr);

    DocumentListKind kind() const { return m_kind; }
    // The uid of the first selected document, or none.
    virtual std::optional<QString> firstSelectedDocumentUID() const { return std::nullopt; }
    // Ends the controller for good (invalidate() here).
    virtual void performDeinit();

    // The node the represented object carries, or none.
    std::shared_ptr<MVTreeObject> representedNode() const;

private:
    const DocumentListKind m_kind;
};

// A sidebar node as a represented object.
QVariant nodeVariant(const std::shared_ptr<MVTreeObject> &node);
std::shared_ptr<MVTreeObject> nodeFromVariant(const QVariant &value);

// Where the destination gets its list controllers from: the document list
// registers a maker for each kind when it is built into the program; a kind
// without maker gets a pane that names the node it shows. The makers live
// for the process. Main thread only.
class DocumentListMakers
{
public:
    using Maker = std::function<DocumentListViewController *()>;

    static void setMaker(DocumentListKind kind, Maker maker);
    // A new controller of that kind, owned by the caller.
    static DocumentListViewController *make(DocumentListKind kind);
};

} // namespace kelvara
