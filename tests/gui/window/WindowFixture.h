#pragma once

// A library with its classic window, and command targets that note what
// reaches them.

#include "core/library/Library.h"
#include "core/library/LibraryWindows.h"
#include "gui/ui/CommandTarget.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVKelvaraWindowController.h"
#include "support/library/LibraryWithModules.h"
#include "support/library/RecordingImportModule.h"

#include <QApplication>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace kelvara::test {

// A widget that answers `commands`; what it performs is noted in `log` as
// "<object name> <selector>".
class RecordingTargetWidget : public QWidget, public CommandTarget
{
public:
    RecordingTargetWidget(const QString &name, QSet<Command> commands, QStringList &log, QWidget *parent = nullptr)
        : QWidget(parent), m_commands(std::move(commands)), m_log(log)
    {
        setObjectName(name);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool answersCommand(Command command) const override { return m_commands.contains(command); }
    void performCommand(Command command, const QVariant &) override
    {
        m_log.append(objectName() + u' ' + selectorOf(command));
    }

private:
    QSet<Command> m_commands;
    QStringList &m_log;
};

// The same as a plain object (the application's target).
class RecordingTarget : public QObject, public CommandTarget
{
public:
    RecordingTarget(const QString &name, QSet<Command> commands, QStringList &log)
        : m_commands(std::move(commands)), m_log(log)
    {
        setObjectName(name);
    }
    bool answersCommand(Command command) const override { return m_commands.contains(command); }
    void performCommand(Command command, const QVariant &) override
    {
        m_log.append(objectName() + u' ' + selectorOf(command));
    }

private:
    QSet<Command> m_commands;
    QStringList &m_log;
};

// A library (not loaded: its commands that need a ready library are off)
// whose window controller is the classic one, on a screen whose available
// area is `screen`.
struct LibraryWindow
{
    explicit LibraryWindow(QRectF screen = QRectF(0, 0, 1440, 875))
    {
        LibraryServices services;
        services.makeImportModule = [this](Library &) {
            auto module = std::make_unique<RecordingImportModule>();
            importModule = module.get();
            return module;
        };
        services.makeWindowController = [screen](Library &opened, LibraryWindowKind) {
            return std::make_unique<MVKelvaraWindowController>(opened.shared_from_this(),
                                                              [screen] { return std::optional<QRectF>(screen); });
        };
        test::LibraryWithModules made = test::createLibraryWithModules(std::move(services));
        library = std::move(made.library);
        modules = std::move(made.modules);
        modules->makeImportModule();
        windows = LibraryWindows::attach(*library);
        windows->makeWindowControllers();
        controller = dynamic_cast<MVKelvaraWindowController *>(windows->firstWindow());
        window = controller->kelvaraWindow();
    }

    void showActive() const
    {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }

    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryModuleRegistry> modules;
    std::shared_ptr<LibraryWindows> windows;
    MVKelvaraWindowController *controller = nullptr;
    MVKelvaraWindow *window = nullptr;
    RecordingImportModule *importModule = nullptr;
};

} // namespace kelvara::test
