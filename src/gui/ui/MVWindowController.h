#pragma once

#include "gui/ui/MVLibraryAware.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>


namespace kelvara {

// A window controller that carries a library and a represented object for
// the window's screens. It owns its window: the window is deleted with the
// controller, unless it went first.
//
// Main thread only.
class MVWindowController : public QObject, public MVLibraryAware
{
    Q_OBJECT

public:
    explicit MVWindowController(QWidget *window = nullptr, QObject *parent = nullptr);
    ~MVWindowController() override;

    QWidget *window() const { return m_window; }
    // Takes `window` over (an MVWindow learns its controller); the window
    // held before is deleted.
    void setWindow(QWidget *window);

    // The library as set (held weakly): none once it is released.
    std::shared_ptr<Library> library() const override { return m_library.lock(); }
    void setLibrary(const std::shared_ptr<Library> &library);

    const QVariant &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant &object) { m_representedObject = object; }

    // "<class name: address>", for log lines.
    QString description() const;

Q_SIGNALS:
    void libraryChanged();

private:
    QPointer<QWidget> m_window;
    std::weak_ptr<Library> m_library;
    QVariant m_representedObject;
};

} // namespace kelvara
