#pragma once

#include <QPointer>
#include <QWidget>

class QMimeData;

namespace kelvara {

class MVPDFDetailViewController;

// Asks for the missing file of the shown document ("Drop missing document
// here") and takes a dropped PDF or image file as that document's file, by
// handing it to the library's import with the document's uid. While the
// document is locked it shows a lock, refuses every drop and, once per drag,
// beeps and logs "Drop rejected: document is locked for revision safety".
//
// Main thread only.
class MVPDFDropTargetView : public QWidget
{
    Q_OBJECT

public:
    explicit MVPDFDropTargetView(QWidget *parent = nullptr);
    ~MVPDFDropTargetView() override;

    MVPDFDetailViewController *delegate() const;
    void setDelegate(MVPDFDetailViewController *delegate);
    void updateContent();
    bool showsLock() const { return m_isLocked; }

    // The drag steps, as the events call them (tests call them directly).
    Qt::DropAction dragEntered(const QMimeData *data);
    Qt::DropAction dragUpdated(const QMimeData *data);
    void dragExited();
    bool performDrop(const QMimeData *data);

    // Whether the data holds a file the import takes here (PDF or image).
    static bool containsSupportedType(const QMimeData *data);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool isLocked() const;

    QPointer<MVPDFDetailViewController> m_delegate;
    bool m_isLocked = false;
    bool m_didShowLockedFeedback = false;
};

} // namespace kelvara
