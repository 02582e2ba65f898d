#pragma once

// A library window that notes what the library asks of it.

#include "core/library/LibraryCommands.h"
#include "core/library/LibraryModules.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara::test {

// Notes in `steps`, in order, "showWindow", "endEditing", "prepareClose"
// and "closeWindow". The list is shared, so that a test can read it after
// the library let go of its windows (a close does). endEditing() runs
// `onEndEditing` (an edit in a field that reaches its record only then);
// the array controllers and the selected document are what a test puts
// there. A window that carries the commands (`commands`, made by the test
// with this window) reports their pickers among its array controllers.
//
// A test that needs a real window (visible, minimised, in front) sets
// `window` to a widget: the window is shown and closed through the widget's
// slots, so this needs no widgets library. Main thread.
class RecordingWindowController : public LibraryWindowController
{
public:
    void endEditing() override
    {
        steps->append(QStringLiteral("endEditing"));
        if (onEndEditing)
            onEndEditing();
    }
    void showWindow() override
    {
        steps->append(QStringLiteral("showWindow"));
        if (window)
            QMetaObject::invokeMethod(window.get(), "show");
    }
    QObject *windowObject() const override { return window.get(); }
    void prepareClose() override { steps->append(QStringLiteral("prepareClose")); }
    void closeWindow() override
    {
        steps->append(QStringLiteral("closeWindow"));
        if (window)
            QMetaObject::invokeMethod(window.get(), "close");
    }
    QList<MxSafeArrayController *> arrayControllers() const override
    {
        return commands ? controllers + commands->arrayControllers() : controllers;
    }
    std::optional<QString> selectedDocumentUID() const override { return selected; }

    const std::shared_ptr<QStringList> steps = std::make_shared<QStringList>();
    std::function<void()> onEndEditing;
    QList<MxSafeArrayController *> controllers;
    std::optional<QString> selected;
    std::unique_ptr<QObject> window;
    std::unique_ptr<LibraryCommands> commands;
};

} // namespace kelvara::test
