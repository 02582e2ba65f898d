#pragma once

#include "core/foundation/threading/NotificationCenter.h"
#include "core/model/MxSafeArrayController.h"

#include <QList>

#include <memory>

namespace kelvara {

class Library;
class Record;

// What the document list's array controller asks of its owner: the open
// library whose documents it lists (none once that is gone).
class MVDocumentArrayControllerDelegate
{
public:
    virtual ~MVDocumentArrayControllerDelegate() = default;
    virtual std::shared_ptr<Library> library() const = 0;
};

// The array controller of the document list: the listed documents
// (arrangedObjects, in row order) and the selected ones. Whenever its
// selection or its arranged documents change it posts
// mx_didUpdateDocumentsSelection with itself as sender and, under
// kControllerKey, as a QPointer<QObject> in the user info, so that
// observers on the main thread can reach it (fromNotification()).
//
// The delegate is held weakly. Threading: main thread only, as its base.
class MVDocumentArrayController : public MxSafeArrayController
{
    Q_OBJECT

public:
    static constexpr char kControllerKey[] = "controller";

    explicit MVDocumentArrayController(QObject *parent = nullptr);

    std::shared_ptr<MVDocumentArrayControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<MVDocumentArrayControllerDelegate> &delegate) { m_delegate = delegate; }

    const QList<Record *> &selectedObjects() const { return m_selectedObjects; }
    // The selection, as the list's table reports it; posts the notification.
    void setSelectedObjects(const QList<Record *> &records);
    // The selected documents, or all arranged ones when none is selected.
    QList<Record *> activeRecords() const;
    // Nothing selected, or as many selected as arranged.
    bool isFullySelected() const;

    // The controller that posted a mx_didUpdateDocumentsSelection, while it
    // still exists; none for a notification from anything else.
    static MVDocumentArrayController *fromNotification(const Notification &notification);

private:
    void postSelectionUpdate();

    std::weak_ptr<MVDocumentArrayControllerDelegate> m_delegate;
    QList<Record *> m_selectedObjects;
};

} // namespace kelvara
