#pragma once

#include "gui/ui/CommandTarget.h"
#include "gui/ui/MxViewControllerBase.h"
#include "gui/window/MVSelectedDocumentProviding.h"

#include <QPointer>
#include <QSplitter>

#include <memory>
#include <optional>

namespace kelvara {

class Library;
class MVContentViewController;
class MVSidebarViewController;

// `isLiquidGlassUI`: whether the library window takes the split-view layout.
// Decided once per process; this desktop has no such style, so false unless
// a test forces it (nothing: back to the decision).
bool isLiquidGlassUI();
void forceLiquidGlassUI(std::optional<bool> value);

// The library window's split-view layout: the sidebar pane
// (MVSidebarViewController) and the content pane (MVContentViewController)
// side by side. The sidebar keeps between 200 and 400 pixels and never
// collapses, the content at least 400; the divider's place is kept in the
// user defaults under "MVMainViewController" and read back when the layout
// is made again. Made without a library, it logs the error and stays empty.
//
// It owns the panes (they are its children) and ends them before itself.
// While its view is visible it is a supplemental target of its
// MVKelvaraWindow and passes Command::UpdateViewMode, Command::ShowLibrarySettings,
// Command::AddSender, Command::AddCategory, Command::AddTag, Command::Paste and
// Command::ToggleArchiveVisibility on to the sidebar pane; without one it
// answers none of them.
//
// Main thread only.
class MVMainSplitViewController : public MxViewControllerBase, public CommandTarget, public MVSelectedDocumentProviding
{
    Q_OBJECT

public:
    static constexpr int kSidebarMinimum = 200;
    static constexpr int kSidebarMaximum = 400;
    static constexpr int kContentMinimum = 400;

    explicit MVMainSplitViewController(const std::shared_ptr<Library> &library, QObject *parent = nullptr);
    ~MVMainSplitViewController() override;

    // Made with the view.
    MVSidebarViewController *sidebarViewController() const;
    MVContentViewController *contentViewController() const;
    QSplitter *splitter() const { return m_splitter; }
    QWidget *sidebarPane() const;
    QWidget *contentPane() const;

    // That of the content pane; none without one.
    std::optional<QString> selectedDocumentUID() const override;

    void viewDidAppear() override;
    void viewWillDisappear() override;

    // --- CommandTarget ------------------------------------------------------------------

    bool answersCommand(Command command) const override;
    void validateCommand(Command command, CommandState &state) const override;
    void performCommand(Command command, const QVariant &argument) override;

protected:
    QWidget *loadView() override;
    void endLifecycle() override;

private:
    void saveDivider() const;

    QPointer<MVSidebarViewController> m_sidebarViewController;
    QPointer<MVContentViewController> m_contentViewController;
    QPointer<QSplitter> m_splitter;
    QPointer<QObject> m_registeredWindow; // an MVKelvaraWindow until it is destroyed
};

} // namespace kelvara
