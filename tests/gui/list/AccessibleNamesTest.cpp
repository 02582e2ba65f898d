// Every control of the library window that the keyboard reaches has a name
// for assistive technology, in every pane: the toolbar, the sidebar, the
// list, the viewer and the inspector with its panels and footer.
#include "ListFixture.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "gui/list/DocumentListDestinationManager.h"
#include "gui/list/DocumentListRegistration.h"
#include "gui/list/MVDocumentListViewController.h"
#include "gui/ui/MxView.h"
#include "gui/window/DestinationViewManager.h"
#include "gui/window/LibrarySettingsMakers.h"
#include "gui/window/MVPlaceholderViewController.h"
#include "gui/window/DocumentListViewController.h"
#include "gui/window/MVKelvaraWindow.h"
#include "gui/window/MVMainViewController.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>

namespace kelvara::test {
namespace {

class AccessibleNamesTest : public ListTestBase
{
};

// "<class> <object name> in <its ancestors>" of each shown control that
// takes focus and has no accessible name.
QStringList unnamedControls(const QWidget &root)
{
    // Empty means that all is well. The search goes through all levels below the root, but does
    // not include the root itself.
    QStringList unnamed;
    for (const QWidget *control : root.findChildren<QWidget *>()) {
        // Hidden controls are passed over, and a widget counts as hidden while one of its
        // ancestors is. A pane that is not on screen is therefore not examined.
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisible() || !control->accessibleName().isEmpty())
            continue;
        QString where;
        // Goes from the nearest parent outwards and stops at the root. The length is tested before
        // a name is added, so the text can end a little beyond 120 characters.
        for (const QWidget *up = control->parentWidget(); up && up != &root && where.size() < 120; up = up->parentWidget())
            where += u' ' + QString::fromUtf8(up->metaObject()->className());
        // A QLineEdit without an object name inside a QFrame reads: QLineEdit "" in QFrame.
        unnamed.append(QString::fromUtf8(control->metaObject()->className()) + u" \"" + control->objectName() + u"\" in"
                       + where);
    }
    return unnamed;
}

TEST_F(AccessibleNamesTest, EveryShownControlOfTheLibraryWindowIsNamed)
{
    registerDocumentLists();
    lib.document(QStringLiteral("d01"), [](DocumentSchema &d) {
        d.setDate(20250301);
        d.setConfirmed(false);
        d.setIban(QStringLiteral("DE02120300000000202051"));
    });

    // Every panel of the inspector.
    SettingsSchema &settings = lib.settings();
    // Runs through the setters as member pointers and switches each one on. A panel with a switch
    // of its own has to be added here, or its controls may stay hidden and go unchecked.
    for (const auto &show : {&SettingsSchema::setSShowReference, &SettingsSchema::setSShowTitle,
                             &SettingsSchema::setSShowTax, &SettingsSchema::setSShowContact,
                             &SettingsSchema::setSShowCategory, &SettingsSchema::setSShowTag,
                             &SettingsSchema::setSShowNotes, &SettingsSchema::setSShowPayment,
                             &SettingsSchema::setSShowBank, &SettingsSchema::setSShowID})
        (settings.*show)(true);
    lib.save();
    lib.library->handleDocumentsCount();
    MVKelvaraWindow *window = windowController->kelvaraWindow();
    ASSERT_TRUE(window);
    window->resize(1400, 860);
    // Needed for the test to mean anything: in a window that is not shown no control is visible,
    // and the list of unnamed ones would be empty.
    window->show();
    NotificationCenter::defaultCenter().post(QString(mx_didFinishStartupSync));
    auto *main = dynamic_cast<MVMainViewController *>(windowController->mainView()->viewController());
    ASSERT_TRUE(main);
    // The sidebar's tree is read on another thread.
    MVDocumentListViewController *documents = nullptr;
    // The command is repeated on each pass, because one sent before the tree has been read finds
    // nothing to show. The loop ends when the document list is in place.
    ASSERT_TRUE(processEventsUntil([&] {
        main->performCommand(Command::ShowViewControllerFor, QStringLiteral("all"));
        documents = dynamic_cast<MVDocumentListViewController *>(main->manager()->documentListViewController());
        return documents != nullptr;
    }));
    // Selecting the document fills the viewer and the inspector. The next two checks make sure
    // that the detail side exists, so that its controls are among those examined.
    documents->arrayController()->setSelectedObjectIDs({doc(QStringLiteral("d01")).objectID()});
    ASSERT_TRUE(documents->manager());
    ASSERT_TRUE(documents->manager()->detailViewController());
    processPostedEvents();

    const QStringList unnamed = unnamedControls(*window);
    // On failure the controls are printed one to a line, each with its path of parents.
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    writeTestImage(*window, QStringLiteral("list/library-window-named-controls"));
    window->hide();
}

} // namespace
} // namespace kelvara::test
