/*
 * Decides on acceptance whether the selected folder is a library, which ends the dialog, or a
 * folder to step into.
 */
#include "gui/library/LibraryOpenDialog.h"

#include "core/foundation/text/Localization.h"
#include "core/library/LibraryController.h"

#include <QFileInfo>

namespace kelvara {

LibraryOpenDialog::LibraryOpenDialog(const QUrl &startFolder, QWidget *parent)
    : QFileDialog(parent, lc(QStringLiteral("library.open.title")), startFolder.toLocalFile())
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
}

void LibraryOpenDialog::accept()
{
    const QStringList selected = selectedFiles();
    if (selected.size() != 1)
        return;
    const QUrl url = QUrl::fromLocalFile(selected.first());
    if (isLibraryLocation(url)) {
        m_chosen = url;
        // Calls QDialog's version directly, as the selection is already checked and
        // QFileDialog::accept() would run its own handling on it. m_chosen is set first, so it is
        // ready when exec() returns.
        QDialog::accept();
        return;
    }
    if (QFileInfo(selected.first()).isDir())
        setDirectory(selected.first());
}

} // namespace kelvara
