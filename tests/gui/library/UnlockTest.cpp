/*
 * Drives the password screen of an encrypted library, from typed keys to the load that goes on
 * afterwards. A helper builds a real package, a library that waits for its key and a window, and
 * counts how often the load was continued. The tests then unlock it, cancel during a check, or
 * take away the window, the record or the library. The last test uses the entry view alone, with a
 * check that blocks until the test releases it, so that the state during a check can be examined.
 */
#include "gui/library/LibraryOverlays.h"
#include "gui/library/MxUnlockViewController.h"

#include "core/foundation/text/Localization.h"
#include "core/library/MxLoadingStatus.h"
#include "core/storage/MxStorageSystem.h"
#include "gui/ui/KeyboardModifiers.h"
#include "LibraryWindowFixture.h"
#include "support/LogRecorder.h"
#include "support/PackageFolder.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace kelvara {
namespace {

// Types a password into the entry and presses Return; waits for the answer.
bool enterPassword(MxUnlockView &view, const QString &password)
{
    // The keys go to the field itself, so the text passes through the same handling as real
    // typing. The result says whether the check ended in time, not whether the password was right.
    QTest::keyClicks(view.passwordField(), password);
    QTest::keyClick(view.passwordField(), Qt::Key_Return);
    return test::processEventsUntil([&view] { return !view.isUnlocking(); });
}

// An encrypted library waiting for its password in its window.
struct LockedLibrary
{
    // The continue callback captures this object's address, so a LockedLibrary has to stay where
    // it was built. Copying or moving it would leave the callback counting in the old object.
    explicit LockedLibrary(bool classic = true)
    {
        // This storage exists to create the encryption record for the password "right". The
        // library gets a second storage on the same package, which has no key until an unlock
        // succeeds.
        const auto owner = std::make_shared<MxStorageSystem>(package.url());
        encryption = owner->createEncryptionInfo(QStringLiteral("right")).value();
        LibraryServices services;
        services.continueAfterUnlock = [this](Library &) { ++continued; };
        // Comes before the library is made, since the library takes the services it is created
        // with. The tests later call unlockLibrary through the library.
        installLibraryOverlays(services);
        test::LibraryWithWindow made = test::makeLibraryWithWindow(services, classic);
        library = std::move(made.library);
        windows = std::move(made.windows);
        storage = std::make_shared<MxStorageSystem>(package.url()); // without a key
        library->attachPackage(package.url(), storage, nullptr);
        library->setPendingEncryption(encryption);
        if (classic) {
            window = test::windowControllerOf(*library)->window();
            window->show();
            window->activateWindow();
            QApplication::setActiveWindow(window);
        }
    }

    // Requires the window with an overlay: for the web-based one there is no TestWindowController
    // to cast to. The result is null when the overlay shows some other controller.
    MxUnlockViewController *controller() const
    {
        return qobject_cast<MxUnlockViewController *>(
            test::windowControllerOf(*library)->loadingOverlay()->viewController());
    }

    // Declared first and therefore destroyed last, so the folder is still on disk while the
    // storage, the library and its windows go away.
    test::PackageFolder package;
    SyncEncryptionInfo encryption;
    std::shared_ptr<MxStorage> storage;
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryWindows> windows;
    QWidget *window = nullptr;
    int continued = 0;
};

TEST(Unlock, WrongPasswordsWithoutLimitThenTheRightOneContinuesOnce)
{
    LockedLibrary locked;
    test::LogRecorder logs;
    locked.library->services().unlockLibrary(*locked.library);
    ASSERT_NE(locked.controller(), nullptr);
    EXPECT_TRUE(logs.contains(QStringLiteral("#startup Show password overlay")));
    MxUnlockView &view = *locked.controller()->unlockView();
    ASSERT_TRUE(test::processEventsUntil([&view] { return view.passwordField()->hasFocus(); }));
    EXPECT_FALSE(view.submitButton()->isEnabled()); // nothing typed
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(*locked.window, QStringLiteral("password-overlay"));

    // The second and third entries differ from the password by one capital letter and by a
    // trailing space. Both must fail, so the input may be neither trimmed nor changed in case.
    for (const QString &wrong : {QStringLiteral("wrong"), QStringLiteral("Right"), QStringLiteral("right ")}) {
        SCOPED_TRACE(wrong.toStdString());
        ASSERT_TRUE(enterPassword(view, wrong));
        EXPECT_TRUE(view.errorLabel()->isVisible());
        EXPECT_EQ(view.errorLabel()->text(), lc(QStringLiteral("unlock.wrongPassword")));
        EXPECT_TRUE(view.passwordField()->text().isEmpty());
        EXPECT_TRUE(view.passwordField()->hasFocus());
        EXPECT_FALSE(view.unlockSucceeded());
    }
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(*locked.window, QStringLiteral("password-overlay-wrong"));
    // Failed attempts must leave the library as locked as before: the record is still pending and
    // the storage has no key.
    EXPECT_TRUE(locked.library->pendingEncryption().has_value());
    EXPECT_FALSE(locked.storage->encryptionKey().has_value());

    ASSERT_TRUE(enterPassword(view, QStringLiteral("right")));
    EXPECT_TRUE(view.unlockSucceeded());
    EXPECT_FALSE(view.errorLabel()->isVisible());
    // Waits for the first continuation and then processes what is still posted, so that a second
    // one would show up in the count below.
    ASSERT_TRUE(test::processEventsUntil([&] { return locked.continued > 0; }));
    test::processPostedEvents();
    EXPECT_EQ(locked.continued, 1);
    EXPECT_FALSE(locked.library->pendingEncryption().has_value());
    EXPECT_TRUE(locked.storage->encryptionKey().has_value());
    EXPECT_EQ(locked.library->libraryState(), LibraryState::initializing);
    // The load's message follows the shared status.
    MxLoadingStatus::shared().setMessage(QStringLiteral("Opening the database"));
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Opening the database"));
}

TEST(Unlock, CancelClosesTheLibraryEvenDuringACheckWhichThenDoesNotContinue)
{
    LockedLibrary locked;
    test::StateLog states(locked.library);
    locked.library->services().unlockLibrary(*locked.library);
    // A QPointer turns null when the view is destroyed, which lets the test ask about it after the
    // window has closed.
    const QPointer<MxUnlockView> view = locked.controller()->unlockView();
    test::LogRecorder logs;
    QTest::keyClicks(view->passwordField(), QStringLiteral("right"));
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    // Confirms that Escape below arrives during the check. Had the check already ended, this would
    // test an ordinary unlock instead.
    ASSERT_TRUE(view->isUnlocking());
    QTest::keyClick(locked.window, Qt::Key_Escape);
    ASSERT_TRUE(test::processEventsUntil([&] { return states.count(LibraryState::closed) == 1; }));
    EXPECT_TRUE(view.isNull()); // gone with the library's window
    // The check still ends, and accepts the password, but the load does not go on.
    const QString skipped = QStringLiteral("#lib ") + locked.library->logLabel()
                            + QStringLiteral(" unlocked after closing began, load not continued");
    ASSERT_TRUE(test::processEventsUntil([&] { return logs.contains(skipped); }));
    // The late check has cleared the record, so the password was accepted. Only the step after it,
    // the continued load, is left out because closing had begun.
    EXPECT_FALSE(locked.library->pendingEncryption().has_value());
    EXPECT_EQ(locked.continued, 0);
    EXPECT_EQ(states.count(LibraryState::closed), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("Library unlock cancelled by user")));
    EXPECT_EQ(logs.count(MxLogLevel_warning, QStringLiteral("mxPresenError")), 0); // no error alert
}

TEST(Unlock, WaitsWithoutAnOverlayOrARecordAndRefusesForAReleasedLibrary)
{
    {
        SCOPED_TRACE("web window");
        // The web-based window has no overlay to put the password entry on, so the request can
        // only log an error and leave the library initializing.
        LockedLibrary web(false);
        test::LogRecorder logs;
        web.library->services().unlockLibrary(*web.library);
        EXPECT_EQ(logs.messages(MxLogLevel_error),
                  QStringList{QStringLiteral("#lib ") + web.library->logLabel()
                              + QStringLiteral(" no window controller for unlock")});
        EXPECT_EQ(web.library->libraryState(), LibraryState::initializing);
    }
    {
        SCOPED_TRACE("no record");
        LockedLibrary plain;
        // Takes the record away before the unlock is asked for. The overlay must then keep what it
        // shows instead of offering an entry with nothing to check against.
        plain.library->setPendingEncryption(std::nullopt);
        test::LogRecorder logs;
        plain.library->services().unlockLibrary(*plain.library);
        EXPECT_EQ(logs.messages(MxLogLevel_error),
                  QStringList{QStringLiteral("#lib ") + plain.library->logLabel()
                              + QStringLiteral(" no pending encryption for unlock")});
        EXPECT_EQ(qobject_cast<MxUnlockViewController *>(plain.controller()), nullptr);
    }
    {
        SCOPED_TRACE("released");
        LockedLibrary released;
        released.library->services().unlockLibrary(*released.library);
        // The check as the entry runs it, kept after the library is gone.
        const std::function<bool(const QString &)> check = released.controller()->onUnlock;
        // Drops the reference held here. The copied check must not keep the library alive,
        // otherwise the message about a released library would not appear.
        released.library.reset();
        test::LogRecorder logs;
        // Runs the check on another thread. Even the right password has to give false, because
        // there is no library left to unlock.
        EXPECT_FALSE(std::async(std::launch::async, check, QStringLiteral("right")).get());
        EXPECT_TRUE(logs.contains(QStringLiteral("#lib Library released during unlock attempt")));
        EXPECT_EQ(released.continued, 0);
    }
}

TEST(Unlock, EntryChecksOnceAtATimeAndFollowsCapsLock)
{
    // Atomic because the check counts on a worker thread while the test goes on in the window's
    // thread.
    std::atomic<int> checks{0};
    std::promise<void> release;
    // A shared future can be copied, which the action needs to fit into a std::function. A plain
    // future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    int cancels = 0;
    QWidget window;
    auto *view = new MxUnlockView(
        MxLoadingStatus::shared(),
        [&]() -> MxUnlockView::UnlockAction {
            return [&checks, released](const QString &) {
                ++checks;
                released.wait();
                return false;
            };
        },
        [&cancels] { ++cancels; }, &window);
    window.resize(500, 520);
    view->resize(500, 520);
    bool capsLock = true;
    setCapsLockSource([&capsLock] { return std::optional<bool>(capsLock); });
    // Resets the source however the test ends, also after a failed ASSERT. The installed function
    // refers to the local capsLock and must not outlive it.
    const struct Restore
    {
        ~Restore() { setCapsLockSource({}); }
    } restore;
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(test::processEventsUntil([view] { return view->capsLockHint()->isVisible(); })); // read after showing
    EXPECT_TRUE(view->passwordField()->hasFocus());
    test::processPostedEvents(); // lays out what changed
    test::writeTestImage(window, QStringLiteral("password-overlay-caps-lock"));

    QTest::keyClick(view->passwordField(), Qt::Key_Return); // empty: nothing
    EXPECT_FALSE(view->isUnlocking());
    capsLock = false;
    QTest::keyClicks(view->passwordField(), QStringLiteral("pw")); // each key press reads Caps Lock again
    EXPECT_FALSE(view->capsLockHint()->isVisible());
    capsLock = true; // switched on in another application
    // Caps Lock can change while another program has the keyboard, and no key press arrives here
    // then. Becoming active again has to be enough to read it anew.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(view->capsLockHint()->isVisible());
    capsLock = false;
    QTest::keyClick(view->passwordField(), Qt::Key_Shift);
    EXPECT_FALSE(view->capsLockHint()->isVisible());
    // Three ways to submit in a row: Return in the field, Return on the window, and the button.
    // The first starts a check, the other two must be ignored while it runs, and so the count at
    // the end is 1.
    QTest::keyClick(view->passwordField(), Qt::Key_Return);
    QTest::keyClick(&window, Qt::Key_Return);
    view->submitButton()->click();
    EXPECT_TRUE(view->isUnlocking());
    EXPECT_FALSE(view->submitButton()->isEnabled());
    QTest::keyClick(&window, Qt::Key_Escape); // also while a check runs
    EXPECT_EQ(cancels, 1);
    // Lets the blocked check return. Until this call the worker waits, which is what kept the view
    // in its unlocking state for the checks above.
    release.set_value();
    ASSERT_TRUE(test::processEventsUntil([view] { return !view->isUnlocking(); }));
    EXPECT_EQ(checks.load(), 1);
}

} // namespace
} // namespace kelvara
