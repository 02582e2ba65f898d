#pragma once

#include <QStringList>

namespace kelvara {

class Context;
struct Notification;

// What the library window's document list tells about its documents to
// those outside the window (the assistant's selection scope): whose
// documents it lists, which are selected and which are listed. The list
// announces changes with mx_didUpdateDocumentsSelection, carrying itself in
// the user info under kListKey (a QPointer<QObject> to an object that also
// derives from this class).
//
// Main thread only.
class DocumentListSelection
{
public:
    static constexpr char kListKey[] = "list";

    virtual ~DocumentListSelection() = default;

    // The context of the library whose documents are listed.
    virtual Context *listContext() const = 0;
    virtual int selectedDocumentCount() const = 0;
    // In the order of the list.
    virtual QStringList selectedDocumentUIDs() const = 0;
    virtual int listedDocumentCount() const = 0;
    // In the order of the list.
    virtual QStringList listedDocumentUIDs() const = 0;

    // The list that posted a mx_didUpdateDocumentsSelection, while it still
    // exists; none for a notification from anything else.
    static const DocumentListSelection *fromNotification(const Notification &notification);
};

} // namespace kelvara
