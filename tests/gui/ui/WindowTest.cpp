/*
 * Checks which library a window answers and that closing it ends a running edit. The library comes
 * from the current slot, which all windows share; the controller's own library only decides
 * whether a warning is logged. The slot therefore has to be cleared at the end, or a later test
 * would start with a library open.
 */
#include "gui/ui/MVWindow.h"
#include "gui/ui/MVWindowController.h"

#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/library/LibraryInfo.h"
#include "support/LogRecorder.h"
#include "WidgetTesting.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(Window, AnswersTheCurrentLibraryAndLogsAMismatchOnEveryReading)
{
    test::LogRecorder logs;
    auto *window = new MVWindow;
    EXPECT_EQ(window->library(), nullptr); // no controller, no library open

    const std::shared_ptr<Library> current = Library::create();
    CurrentLibrarySlot::assign(current);
    const std::shared_ptr<Library> other = Library::create();
    MVWindowController controller(window);
    EXPECT_EQ(window->windowController(), &controller);
    // Attached after the controller, so it counts just the two setLibrary() calls below.
    QSignalSpy changes(window, &MVWindow::libraryChanged);

    EXPECT_EQ(window->library(), current); // the controller has no library
    controller.setLibrary(current);
    EXPECT_EQ(window->library(), current);
    EXPECT_TRUE(logs.warnings().isEmpty());

    controller.setLibrary(other);
    EXPECT_EQ(window->library(), current);
    // A second reading on purpose: each one logs, so two readings give two warnings, while the
    // matching ones before gave none.
    EXPECT_EQ(window->library(), current);
    const QStringList warnings = logs.warnings();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings.at(0).startsWith(QStringLiteral("Library ") + libraryDescription(*other) + QStringLiteral(" not found in <MVWindowController: 0x")));
    EXPECT_TRUE(warnings.at(0).endsWith(QStringLiteral(". Instead ") + libraryDescription(*current)));
    EXPECT_EQ(changes.count(), 2);
    CurrentLibrarySlot::clear();
}

TEST(Window, ClosingCommitsTheFieldBeingEdited)
{
    for (const bool byAccept : {false, true}) {
        SCOPED_TRACE(byAccept ? "accept()" : "close()");
        MVWindow window;
        auto *field = new QLineEdit(&window);
        (new QVBoxLayout(&window))->addWidget(field);
        QString committed;
        // QLineEdit emits editingFinished on Return or when it loses the focus, not on typing, so
        // `committed` stays empty until the window closes.
        QObject::connect(field, &QLineEdit::editingFinished, [&] { committed = field->text(); });
        // The field can only take the keyboard focus in an active window, and without focus there
        // would be no edit to end.
        ASSERT_TRUE(test::showActive(window));
        field->setFocus();
        ASSERT_TRUE(test::processEventsUntil([field] { return field->hasFocus(); }));
        QTest::keyClicks(field, QStringLiteral("typed"));
        EXPECT_TRUE(committed.isEmpty());
        if (byAccept)
            window.accept();
        else
            window.close();
        EXPECT_EQ(committed, QStringLiteral("typed"));
        EXPECT_FALSE(window.isVisible());
    }
}

} // namespace
} // namespace kelvara
