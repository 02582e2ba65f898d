#pragma once

// Opening libraries through the document controller, with the real record
// store and sync engine, for every suite that opens a library as the
// application does.

#include "core/library/Library.h"
#include "core/library/LibraryController.h"
#include "core/storage/MxStorage.h"
#include "support/library/RecordingDialogs.h"
#include "support/library/RecordingImportModule.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvara::test {

// One opening as the completion of the document controller reports it.
struct Opening
{
    std::shared_ptr<Library> library;
    std::optional<PresentableError> error;
};

// A document controller whose libraries get the real sync engine, a fake
// import module each (the last one made is `importModule`), the recording
// dialogs and short close waits. Set up `services` before the first use of
// controller().
class OpeningHarness
{
public:
    OpeningHarness()
    {
        services.dialogs = dialogs;
        services.makeImportModule = [this](Library &) {
            auto module = std::make_unique<RecordingImportModule>();
            importModule = module.get();
            return module;
        };
        services.closeTimings.importStop = std::chrono::milliseconds(100);
    }
    // The open library closes first: a library let go while its round runs
    // would wait for the round, which waits for the main thread.
    ~OpeningHarness() { closeAll(); }

    LibraryController &controller()
    {
        if (!m_controller)
            m_controller = std::make_unique<LibraryController>(services);
        return *m_controller;
    }

    // Asks for `url` and waits for the opening's completion.
    Opening open(const QUrl &url)
    {
        bool done = false;
        Opening opening;
        controller().openDocument(url, true,
                                  [&](const std::shared_ptr<Library> &library, bool,
                                      const std::optional<PresentableError> &error) {
                                      opening = Opening{library, error};
                                      done = true;
                                  });
        EXPECT_TRUE(processEventsUntil([&] { return done; }));
        return opening;
    }

    // Opens `url` and waits until the library is ready.
    std::shared_ptr<Library> openReady(const QUrl &url)
    {
        const Opening opening = open(url);
        EXPECT_FALSE(opening.error) << (opening.error ? opening.error->debugText.toStdString() : "");
        if (!opening.library)
            return nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return opening.library->isReady(); }));
        return opening.library;
    }

    // Answers the password question of every encrypted library it opens
    // with `password`, as a user who knows it does.
    void answerPassword(const QString &password)
    {
        services.unlockLibrary = [password](Library &library) {
            const std::optional<SyncEncryptionInfo> encryption = library.pendingEncryption();
            ASSERT_TRUE(encryption);
            ASSERT_TRUE(library.storage()->tryUnlock(password, *encryption));
            library.setPendingEncryption(std::nullopt);
            library.continueWithFinishRead();
        };
    }

    // Closes the open library as the application does before it quits, and
    // lets events run until that close has ended.
    void closeAll()
    {
        if (!m_controller)
            return;
        bool closed = false;
        m_controller->closeAllDocuments([&closed] { closed = true; });
        EXPECT_TRUE(processEventsUntil([&closed] { return closed; }));
    }

    LibraryServices services;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    RecordingImportModule *importModule = nullptr;

private:
    std::unique_ptr<LibraryController> m_controller;
};

} // namespace kelvara::test
