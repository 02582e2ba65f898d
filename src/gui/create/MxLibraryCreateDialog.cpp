/*
 * Runs one creation flow at a time, from the shown panel to the caller's completion. present()
 * clears what an earlier flow left, builds a state and a panel that edits it, and stores the
 * completion. The panel's finished signal leads to panelFinished(), which takes state, URL and
 * completion out of the members, resets them, and only then moves the old item away and calls the
 * completion. The state is shared, so a completion can keep it after reset() has dropped the
 * member.
 */
#include "gui/create/MxLibraryCreateDialog.h"

#include "core/create/CreateTargetCheck.h"
#include "core/create/DefaultTaxRates.h"
#include "core/create/NewLibraryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/ErrorPresentation.h"
#include "gui/create/LibraryCreatePanel.h"

#include <QLineEdit>

namespace kelvara {

MxLibraryCreateDialog &MxLibraryCreateDialog::shared()
{
    // Created on first use and not deleted, so its destructor does not run during static
    // destruction, when QApplication may be gone.
    static MxLibraryCreateDialog *dialog = new MxLibraryCreateDialog();
    return *dialog;
}

MxLibraryCreateDialog::MxLibraryCreateDialog(QObject *parent) : QObject(parent) {}

// The body runs before the members are destroyed, so m_state still exists while the panel that
// refers to it goes.
MxLibraryCreateDialog::~MxLibraryCreateDialog() { delete m_panel; }

void MxLibraryCreateDialog::setEnvironment(Environment environment) { m_environment = std::move(environment); }

void MxLibraryCreateDialog::present(bool isFolder, StateCreateMode mode, const std::optional<QString> &title,
                                    const std::optional<QString> &prompt, const std::optional<QString> &name,
                                    Completion completion)
{
    reset();
    const bool debug = m_environment.debug ? m_environment.debug() : mxIsDebug();
    m_state = std::make_shared<StateCreate>(currentLocaleCurrencyCode(), m_environment.defaultTaxRates
                                                                             ? m_environment.defaultTaxRates()
                                                                             : defaultTaxRatesForCurrentRegion());
    m_state->setIsPackage(!isFolder);
    m_state->setMode(mode);
    m_completion = std::move(completion);

    auto *panel = new LibraryCreatePanel(*m_state, debug);
    // The panel has to survive its own closing, because panelFinished() still reads chosenURL();
    // reset() deletes it.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setDirectory(m_environment.startFolder ? m_environment.startFolder() : newLibraryStartFolder(debug));
    if (title)
        panel->setWindowTitle(*title);
    if (prompt)
        panel->setLabelText(QFileDialog::Accept, *prompt);
    panel->setProposedName(name ? *name
                                : lc(isFolder ? QStringLiteral("Kelvara Library Folder") : QStringLiteral("Kelvara Library")));
    connect(panel, &QDialog::finished, this, &MxLibraryCreateDialog::panelFinished);
    m_panel = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
    if (QLineEdit *field = panel->nameField()) {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    }
}

void MxLibraryCreateDialog::reset()
{
    m_completion = nullptr;
    if (LibraryCreatePanel *panel = m_panel) {
        m_panel = nullptr;
        // After this a late finished signal of the old panel cannot reach panelFinished() and end
        // the flow that replaced it.
        disconnect(panel, nullptr, this, nullptr);
        panel->hide();
        // reset() also runs inside the panel's finished signal, so the sender must live until
        // control is back in the event loop.
        panel->deleteLater();
    }
    m_state.reset();
}

void MxLibraryCreateDialog::panelFinished(int result)
{
    const QPointer<LibraryCreatePanel> panel = m_panel;
    const std::shared_ptr<StateCreate> state = m_state;
    // Taken out before reset() clears the member. The completion runs last, with the members
    // already free, so it may call present() again.
    Completion completion = std::move(m_completion);
    const std::optional<QUrl> url = panel && result == QDialog::Accepted ? panel->chosenURL() : std::nullopt;
    reset();
    if (!state)
        return;
    // Logged for a cancelled panel too, since the URL is tested only afterwards.
    log.info(QStringLiteral("#create Currency ") + state->currency());
    log.info(QStringLiteral("#create Tax rates ") + state->taxRatesDescription());
    log.info(QStringLiteral("#create isPackage ")
             + (state->isPackage() ? QStringLiteral("true") : QStringLiteral("false")));
    if (!url)
        return;
    QString trashError;
    if (!moveTargetToTrash(*url, &trashError)) {
        log.warning(QStringLiteral("Error creating library at url=") + url->toString() + QStringLiteral(": ")
                    + trashError);
        mxPresentError(Error{QString::fromLatin1(kLibraryCreateErrorDomain), 4, trashError});
        return;
    }
    if (completion)
        completion(*url, state);
}

LibraryCreatePanel *MxLibraryCreateDialog::currentPanel() const
{
    return m_panel;
}

} // namespace kelvara
