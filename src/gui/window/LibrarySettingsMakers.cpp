#include "gui/window/LibrarySettingsMakers.h"

#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/library/LibraryInfo.h"
#include "gui/ui/TextStyles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelvara {
namespace {

LibrarySettingsMakers::Maker &registeredMaker()
{
    static LibrarySettingsMakers::Maker maker;
    return maker;
}

} // namespace

void LibrarySettingsMakers::setMaker(Maker maker)
{
    registeredMaker() = std::move(maker);
}

MxViewControllerBase *LibrarySettingsMakers::make()
{
    // An empty function tests false, which keeps it from being called and throwing.
    if (const Maker &maker = registeredMaker())
        return maker();
    return makeController<LibrarySettingsStandInController>();
}

QWidget *LibrarySettingsStandInController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("librarySettings"));
    auto *layout = new QVBoxLayout(view);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(8);
    QLabel *title = makeLabel(lc(QStringLiteral("Library Settings")), TextStyle::title, false, view);
    const std::shared_ptr<Library> owner = library();
    // Without a library the name label stays empty and the title is still shown.
    QLabel *name = makeLabel(owner ? libraryDisplayName(*owner) : QString(), TextStyle::body, true, view);
    for (QLabel *label : {title, name}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    return view;
}

} // namespace kelvara
