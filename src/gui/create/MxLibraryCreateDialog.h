#pragma once

#include "core/create/StateCreate.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class LibraryCreatePanel;

// The one creation panel of the application: every flow that writes a
// library to a new place (a new library, a copy, a repaired copy, a rescue)
// asks for the place through present(), and gets the chosen URL and the
// panel's state in its completion once the user confirmed.
//
// present() shows the panel without blocking (the caller returns at once)
// and replaces a panel that is still open: that flow is abandoned, its
// completion never runs. When the user confirms a target that passed the
// panel's checks, an item at that place (an empty folder, a folder with
// only hidden entries, a file) is moved to the Trash first; when that move
// fails, the failure is logged and presented and the completion does not
// run. Cancelling never runs it. Either way the dialog then forgets the
// panel (reset()).
//
// Main thread only.
class MxLibraryCreateDialog : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const QUrl &url, const std::shared_ptr<StateCreate> &state)>;

    // What a new state and a new panel start with. The defaults: the tax
    // rates of the current region, the "Debug" default, and the Downloads
    // folder in debug mode, else the sync folder's documents folder once it
    // has been found, else the Documents folder.
    struct Environment
    {
        std::function<QMap<QString, TaxRate>()> defaultTaxRates;
        std::function<bool()> debug;
        std::function<QString()> startFolder;
    };

    static MxLibraryCreateDialog &shared();
    explicit MxLibraryCreateDialog(QObject *parent = nullptr);
    ~MxLibraryCreateDialog() override;

    void setEnvironment(Environment environment);

    // `isFolder`: a plain folder instead of a package; `title` the window's
    // title and `prompt` the accept button's text (the panel's own when
    // none); `name` the proposed name without extension (the localized
    // "Kelvara Library" or "Kelvara Library Folder" when none).
    void present(bool isFolder, StateCreateMode mode, const std::optional<QString> &title,
                 const std::optional<QString> &prompt, const std::optional<QString> &name, Completion completion);
    // Forgets the panel (closed and deleted later) and its state.
    void reset();

    LibraryCreatePanel *currentPanel() const;
    std::shared_ptr<StateCreate> currentState() const { return m_state; }

private:
    void panelFinished(int result);

    Environment m_environment;
    QPointer<LibraryCreatePanel> m_panel;
    std::shared_ptr<StateCreate> m_state;
    Completion m_completion;
};

} // namespace kelvara
