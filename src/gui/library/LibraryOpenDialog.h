#pragma once

#include <QFileDialog>
#include <QUrl>

#include <optional>

namespace kelvara {

// The Open command's dialog. A library here is a folder (a
// "*.kelvara-space" package, or a folder holding a library's files), so the
// dialog chooses folders: choosing a library ends it with that library;
// choosing any other folder opens that folder in the dialog instead, as a
// double click would. Drawn by Qt (not the desktop's dialog), so it behaves
// the same everywhere.
//
// Main thread only, like every widget.
class LibraryOpenDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit LibraryOpenDialog(const QUrl &startFolder, QWidget *parent = nullptr);

    // The library chosen; none before the dialog was accepted.
    std::optional<QUrl> chosenLibrary() const { return m_chosen; }

    void accept() override;

private:
    std::optional<QUrl> m_chosen;
};

} // namespace kelvara
