/*
 * Stacks a wrapped explanation over the folder editor and puts both in a section with a help link.
 * All work on the folders is left to the TrackedFoldersPane, which receives the library; this view
 * keeps no reference of its own.
 */
#include "gui/settings/library/ObservedFoldersSettingsView.h"

#include "core/foundation/text/Localization.h"
#include "gui/settings/TrackedFoldersPane.h"
#include "gui/settings/library/AppHelp.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {

ObservedFoldersSettingsView::ObservedFoldersSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 8, 0, 8);
    contentLayout->setSpacing(8);
    auto *info = new QLabel(lc(QStringLiteral("s.observedFoldersInfo")));
    info->setObjectName(QStringLiteral("observedFoldersInfo"));
    info->setWordWrap(true);
    info->setAlignment(Qt::AlignHCenter);
    contentLayout->addWidget(info);
    m_folders = new TrackedFoldersPane(std::move(library));
    // The pane keeps this height whatever it lists; the stretch at the end of the outer layout
    // takes the space left below the section.
    m_folders->setFixedHeight(400);
    contentLayout->addWidget(m_folders);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        helpSectionAround(lc(QStringLiteral("s.observedFolders")), QStringLiteral("observe"), content));
    layout->addStretch(1);
}

} // namespace kelvara
