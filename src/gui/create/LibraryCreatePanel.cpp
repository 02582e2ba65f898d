/*
 * Extends Qt's save dialog with the creation form and a line that says why a target is refused.
 * The form edits the shared StateCreate; when its storage type changes, the panel switches the
 * name filter and rewrites the typed name to match. On acceptance the name becomes a URL, the
 * target check judges it together with the state, and only a passed target is stored as the chosen
 * one and closes the panel.
 */
#include "gui/create/LibraryCreatePanel.h"

#include "core/create/CreateTargetCheck.h"
#include "core/create/StateCreate.h"
#include "core/foundation/text/Localization.h"
#include "gui/create/MxLibraryCreateView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace kelvara {

QString libraryNameForStorageType(const QString &name, bool isPackage)
{
    // With an extension ".x", the package form of both "Home" and "Home.x" is "Home.x", and the
    // folder form of "Home.x" is "Home".
    const QString extension = QString::fromLatin1(kLibraryPackageExtension);
    if (isPackage)
        return name.endsWith(extension) ? name : name + extension;
    QString folder = name;
    folder.remove(extension);
    return folder;
}

LibraryCreatePanel::LibraryCreatePanel(StateCreate &state, bool debug, QWidget *parent)
    : QFileDialog(parent), m_state(state)
{
    setObjectName(QStringLiteral("libraryCreatePanel"));
    // Only Qt's own dialog has the widget layout that takes the form and the "fileNameEdit" field
    // that nameField() looks up.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontConfirmOverwrite, true);

    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #d70015"));
    m_refusal->hide();
    m_form = new MxLibraryCreateView(state, debug, this);
    if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
        const int columns = std::max(1, grid->columnCount());
        // rowCount() is read anew for each widget, so the refusal lands below the dialog's own
        // rows and the form below the refusal.
        grid->addWidget(m_refusal, grid->rowCount(), 0, 1, columns);
        grid->addWidget(m_form, grid->rowCount(), 0, 1, columns);
    }
    if (QLineEdit *name = nameField())
        connect(name, &QLineEdit::textEdited, m_refusal, &QLabel::hide);
    connect(&m_state, &StateCreate::isPackageChanged, this, [this] { applyStorageType(); });
    applyStorageType();
    // Room for the file browser and the longest form (a copy with encryption).
    resize(std::max(width(), 760), std::max(height(), 860));
}

void LibraryCreatePanel::showEvent(QShowEvent *event)
{
    QFileDialog::showEvent(event);
    // The file dialog orders its own controls when it shows; the form's
    // controls follow the name field (name, storage type, currency, ...).
    QWidget *previous = nameField();
    if (!previous)
        return;
    for (QWidget *control : m_form->keyboardOrder()) {
        setTabOrder(previous, control);
        previous = control;
    }
}

QLineEdit *LibraryCreatePanel::nameField() const { return findChild<QLineEdit *>(QStringLiteral("fileNameEdit")); }

QString LibraryCreatePanel::nameFieldText() const
{
    const QLineEdit *name = nameField();
    return name ? name->text() : QString();
}

void LibraryCreatePanel::setProposedName(const QString &name)
{
    selectFile(libraryNameForStorageType(name, m_state.isPackage()));
}

void LibraryCreatePanel::applyStorageType()
{
    const bool package = m_state.isPackage();
    setOption(QFileDialog::ShowDirsOnly, !package);
    if (package)
        setNameFilter(lc(QStringLiteral("Kelvara Library")) + QStringLiteral(" (*") +
                      QString::fromLatin1(kLibraryPackageExtension) + u')');
    else
        setNameFilter(lc(QStringLiteral("Kelvara Library Folder")) + QStringLiteral(" (*)"));
    const QString name = nameFieldText();
    if (!name.isEmpty())
        selectFile(libraryNameForStorageType(name, package));
}

QUrl LibraryCreatePanel::targetURL() const
{
    // With a blank name selectedFiles() can return the directory being shown, which must not pass
    // as the target.
    if (nameFieldText().trimmed().isEmpty())
        return {};
    QString path = selectedFiles().value(0);
    if (path.isEmpty())
        return {};
    if (m_state.isPackage())
        path = libraryNameForStorageType(path, true);
    return QUrl::fromLocalFile(path);
}

// isHidden() reflects the explicit hide() and show() calls, so the answer is right even while the
// panel itself is not on screen.
QString LibraryCreatePanel::refusalText() const { return m_refusal->isHidden() ? QString() : m_refusal->text(); }

void LibraryCreatePanel::accept()
{
    const QUrl url = targetURL();
    if (url.isEmpty())
        return;
    if (const std::optional<CreateTargetRefusal> refusal = checkCreateTarget(url, &m_state)) {
        m_refusal->setText(lc(refusal->key));
        m_refusal->show();
        return;
    }
    m_refusal->hide();
    m_chosen = url;
    // Bypasses QFileDialog::accept(), which would enter an existing directory instead of choosing
    // it.
    QDialog::accept();
}

} // namespace kelvara
