/*
 * Builds what the list tests share and the short helpers they use to fill, select and read the
 * list. Constructing the fixture opens the library, then its recording import module, then its
 * window controllers; the list itself exists only after show. From then on documents are changed
 * by uid in the library, while selections go through the array controller and rows are read from
 * its model. TearDown takes the list down before the window that hosts its view.
 */
#pragma once

// A document list on a library of the storage layer in a temporary folder,
// shown in a plain window, with a fixed clock and modifier keys the test
// holds.

#include "core/foundation/environment/UserDefaults.h"
#include "core/library/LibraryWindows.h"
#include "core/model/DocumentSchema.h"
#include "core/model/StandardPredicates.h"
#include "core/models/DocumentListModel.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "gui/list/MVDocumentArrayController.h"
#include "gui/list/MVDocumentListViewController.h"
#include "gui/ui/CommandTarget.h"
#include "gui/window/MVKelvaraWindowController.h"
#include "support/library/RecordingImportModule.h"
#include "support/navigation/NavigationLibrary.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

// Builds a navigation node of the wanted type and returns it as the base type that nodeVariant
// wraps. Without a predicate the node does not narrow the list.
template<typename Node = MVTreeObject>
std::shared_ptr<MVTreeObject> makeNode(const QString &uid, std::optional<Predicate> predicate, bool editable = false)
{
    auto node = std::make_shared<Node>(uid);
    node->setUid(uid);
    node->setPredicate(std::move(predicate));
    node->setEditableTitle(editable);
    return node;
}

// Keeps the order given, so a comparison with it also checks the order of the uids.
inline QStringList names(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Archived documents do not match this predicate, so they leave the list when it is queried again.
inline std::shared_ptr<MVTreeObject> allNode()
{
    return makeNode(QStringLiteral("all"), mxPredicateActive());
}

// Whether the target's validation lets the command run, as a menu item asks.
inline bool isEnabled(const CommandTarget &target, Command command)
{
    // A new state for each question, so no answer carries over from an earlier command.
    CommandState state;
    target.validateCommand(command, state);
    return state.enabled;
}

// The widget of that type and name the window shows now (an alert, a
// dialog, a menu), or none.
template<typename Widget>
Widget *shownChild(const QWidget &window, const QString &name = QString())
{
    // Searches children at any depth. The visibility check matters because a closed alert can
    // remain a child of its window.
    for (Widget *widget : window.findChildren<Widget *>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Base of the list tests. Members are initialized in the order they are declared and destroyed in
// reverse, and several depend on that order.
class ListTestBase : public ::testing::Test
{
protected:
    // The import module and the windows are made here, once all members exist. The cast fits
    // because the factory in importServices makes this controller type for every window.
    ListTestBase()
    {
        lib.modules->makeImportModule();
        windows->makeWindowControllers();
        windowController = dynamic_cast<MVKelvaraWindowController *>(windows->firstWindow());
    }

    // Runs while lib is being initialized, so of the fixture's members it may use only those
    // declared before lib.
    LibraryServices importServices()
    {
        LibraryServices services;
        services.makeImportModule = [this](Library &) {
            auto module = std::make_unique<RecordingImportModule>();
            // The library takes ownership of the module; imports only points to it and is valid as
            // long as the module lives.
            imports = module.get();
            return module;
        };
        // The window keeps the search text.
        services.makeWindowController = [](Library &opened, LibraryWindowKind) {
            return std::make_unique<MVKelvaraWindowController>(opened.shared_from_this());
        };
        // Reference numbers "R-<counter>".
        services.expandTemplate = [](const QString &templateText, const QVariantMap &values) {
            // Works on a copy because replace changes the string in place. With counter 0,
            // "R-{counter}" becomes "R-0".
            return std::optional<QString>(QString(templateText).replace(QStringLiteral("{counter}"),
                                                                        values.value(QStringLiteral("counter")).toString()));
        };
        return services;
    }

    // Ten documents "d01".."d10" dated 1..10 March 2025, unconfirmed.
    void addDocuments(int count = 10)
    {
        for (int i = 1; i <= count; ++i) {
            // For i = 3 this makes uid d03 with the date 20250303. The leading zero makes text
            // order and number order agree.
            lib.document(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')), [i](DocumentSchema &d) {
                d.setDate(20250300 + i);
                d.setConfirmed(false);
            });
        }
        lib.save();
    }

    // Call it once in a test and before anything that uses list, array or model: list holds a
    // single controller, and TearDown deletes that one.
    template<typename Controller = MVDocumentListViewController, typename... Arguments>
    Controller *show(Arguments &&...arguments)
    {
        UserDefaults::standard().remove(QStringLiteral("sortByField")); // a first run
        UserDefaults::standard().remove(QStringLiteral("sortAscending"));
        auto *controller = makeController<Controller>(std::forward<Arguments>(arguments)...);
        list = controller;
        list->setLibrary(lib.library);
        // Both functions read the member at each call, so a test can change now or held between
        // two commands. They are set before didFinishInit so that the list never starts on the
        // real clock or keyboard.
        list->setClock([this] { return now; });
        list->setModifierSource([this] { return held; });
        list->didFinishInit();
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list->view());
        host->resize(900, 600);
        host->show();
        return controller;
    }

    void TearDown() override
    {
        // A test that never called show has no list. The host goes last because it is the parent
        // of the view and would delete it while the controller still exists.
        if (list) {
            list->performDeinit();
            delete list;
        }
        host.reset();
    }

    MVDocumentArrayController &array() const { return *list->arrayController(); }
    DocumentListModel &model() const { return *list->arrayController()->model(); }

    // Reads the rows from top to bottom, so the result shows the sort order as well as the
    // content.
    QStringList listedUids() const
    {
        QStringList uids;
        for (int row = 0; row < model().rowCount(); ++row)
            uids.append(model().rowAt(row)->uid);
        return uids;
    }
    QStringList selectedUids() const
    {
        QStringList uids;
        for (DocumentSchema *document : list->selectedDocs())
            uids.append(document->uid().value_or(QString()));
        return uids;
    }
    // Selects by object id, not by row, so it works under any sort order. The order of the uids
    // does not matter: selectedUids answers in list order.
    void select(const QStringList &uids)
    {
        QList<ObjectID> ids;
        for (const QString &uid : uids)
            ids.append(DocumentSchema::mxGetRecordForce(lib.moc.get(), uid)->objectID());
        array().setSelectedObjectIDs(ids);
    }
    // The result is used without a null check, so the uid must be one the test has added.
    DocumentSchema &doc(const QString &uid) { return *DocumentSchema::mxGetRecordForce(lib.moc.get(), uid); }

    // Declared before lib: the factory in importServices writes to it, and an initializer running
    // later would set it back to null.
    RecordingImportModule *imports = nullptr;
    MVKelvaraWindowController *windowController = nullptr;
    NavigationLibrary lib{importServices()};
    // Declared after lib because it attaches to that library; it is also released before it.
    std::shared_ptr<LibraryWindows> windows = LibraryWindows::attach(*lib.library);
    QDateTime now{QDate(2025, 3, 20), QTime(10, 0)};
    Qt::KeyboardModifiers held = Qt::NoModifier;
    MVDocumentListViewController *list = nullptr;
    std::unique_ptr<QWidget> host;
};

} // namespace kelvara::test
