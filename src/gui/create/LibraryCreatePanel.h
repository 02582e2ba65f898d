#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include <optional>

class QLabel;
class QLineEdit;

namespace kelvara {

class MxLibraryCreateView;
class StateCreate;

// The creation panel's window: a save dialog drawn by Qt (the same on every
// desktop) with the creation form below its file browser. It chooses the
// place and name of a new library, a package ("*.kelvara-space") or a plain
// folder as the state's storage type says, and refuses a target that cannot
// be used (checkCreateTarget()): the refusal's text shows in the panel, which
// stays open. A switch of the storage type while it is open keeps the
// folder, the window's place and the name, whose ".kelvara-space" is added
// or removed.
//
// Accepting only ends the dialog with chosenURL(); what happens with an
// item at that URL is the controller's (MxLibraryCreateDialog).
//
// Main thread only. The state outlives the panel; the form is the panel's
// child.
class LibraryCreatePanel : public QFileDialog
{
    Q_OBJECT

public:
    LibraryCreatePanel(StateCreate &state, bool debug, QWidget *parent = nullptr);

    // The name in the name field: `name` with the package extension added
    // (package) or every occurrence removed (folder).
    void setProposedName(const QString &name);
    // The text of the name field.
    QString nameFieldText() const;

    // The target of the last accept() that passed the checks.
    std::optional<QUrl> chosenURL() const { return m_chosen; }
    // The text of the last refusal; empty when none is shown.
    QString refusalText() const;

    MxLibraryCreateView *form() const { return m_form; }
    QLineEdit *nameField() const;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The storage type of the state: the allowed type and the name.
    void applyStorageType();
    // The target the name field names now, with the package extension when
    // the state asks for a package.
    QUrl targetURL() const;

    StateCreate &m_state;
    MxLibraryCreateView *m_form = nullptr;
    QLabel *m_refusal = nullptr;
    std::optional<QUrl> m_chosen;
};

// The package extension of libraries, with its dot.
inline constexpr char kLibraryPackageExtension[] = ".kelvara-space";

// The name for the name field: `name` with ".kelvara-space" appended for a
// package (unless it ends so already), with every ".kelvara-space" removed
// for a folder.
QString libraryNameForStorageType(const QString &name, bool isPackage);

} // namespace kelvara
