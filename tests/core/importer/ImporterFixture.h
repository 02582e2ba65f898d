/*
 * Lets tests watch the module from outside: whatever it would show, open, offer or deliver is
 * appended to a list of the fixture instead. A starter call on the module reaches makeOperation,
 * which notes the request and hands the queue a fake operation; that operation writes its result
 * into the request's session. Successes are counted directly, while error entries travel through
 * the event loop, so tests have to pump events before they read them. A gate has to be set before
 * the starter call, because each operation takes the one present when it is made.
 */
#pragma once

// The import module over a library opened on a real package, with a fake
// import operation in place of the real one: each request is noted, and
// each operation waits at its gate (when it has one) and then ends in
// success or with an error entry, as its request's URL says
// ("...fail..." fails).

#include "core/importer/MVImport.h"
#include "core/library/MVImportSession.h"
#include "core/model/DocumentSchema.h"
#include "core/library/LibraryTestSupport.h"
#include "support/DropFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/Gate.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvara::test {

class FakeImportOperation : public MxAsyncOperation
{
public:
    FakeImportOperation(ImportRequest request, std::shared_ptr<Gate> gate)
        : m_request(std::move(request)), m_gate(std::move(gate))
    {
        setName(m_request.name);
    }
    // Becomes true once the operation is past its gate and was not cancelled. It is atomic because
    // a test may read it while the operation runs on another thread.
    std::atomic<bool> ran{false};

protected:
    void mainAsync() override
    {
        if (m_gate)
            m_gate->pass();
        // Asked after the gate, so an operation cancelled while it waits there ends with no count,
        // no entry and ran still false.
        if (isCancelled())
            return;
        ran = true;
        const auto session = m_request.session;
        if (!session)
            return;
        // Only the last part of the path decides, so a folder with "fail" in its name has no
        // effect. A request without a link is called "data" and therefore succeeds.
        const QString name = m_request.url ? QFileInfo(m_request.url->path()).fileName() : QStringLiteral("data");
        if (!name.contains(QLatin1String("fail"))) {
            ++session->importCount;
            return;
        }
        // The entries are a plain list, so they are appended on the application's thread and not
        // here. The lambda holds the session and the name itself, as it may run after this
        // operation is gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [session, name] { session->errorMessages.append(name + QStringLiteral(": Unsupported file type")); },
            Qt::QueuedConnection);
    }

private:
    ImportRequest m_request;
    std::shared_ptr<Gate> m_gate;
};

struct ImporterFixture : ::testing::Test
{
    explicit ImporterFixture() { makeModule(); }

    void makeModule()
    {
        ImportModuleServices services;
        services.makeOperation = [this](const std::shared_ptr<Library> &, const ImportRequest &request) {
            // Noted when the operation is made, not when it runs, so requests can be read while
            // the queue is suspended.
            requests.push_back(request);
            auto operation = std::make_shared<FakeImportOperation>(request, gate);
            operations.push_back(operation);
            return operation;
        };
        services.showImportErrors = [this](const QString &message, const QString &text) {
            alerts.push_back({message, text});
        };
        services.deliverNotification = [this](const ImportNotificationContent &content, QString *) {
            notifications.push_back(content);
            // Reports the delivery as successful and leaves the error text untouched.
            return true;
        };
        services.openLibrary = [this](const QUrl &url) { openedLibraries.push_back(url); };
        services.offerToWatchFolder = [this](const QUrl &url) { offeredFolders.push_back(url); };
        services.selectRecentImports = [this] { ++recentSelections; };
        services.fillFromJSON = [](DocumentSchema &document, const QVariantMap &record, bool isDuplicate,
                                   const std::optional<QUrl> &) {
            // A duplicate is left alone unless its record has duplicateTitle. A record {title:
            // "changed"} thus renames a new document but not an existing one, which lets tests see
            // which way the module took.
            if (!isDuplicate || record.contains(QStringLiteral("duplicateTitle")))
                document.setTitle(record.value(isDuplicate ? QStringLiteral("duplicateTitle") : QStringLiteral("title"))
                                      .toString());
        };
        module = std::make_unique<MVImport>(*opened.library, services);
    }

    // The names of the operations on the queue, in order.
    QStringList queuedNames() const
    {
        QStringList names;
        for (const auto &operation : module->importQueue().operations())
            names.append(operation->name());
        return names;
    }

    // Pumps events while it waits, since the work on the queue posts back to this thread.
    bool waitForEmptyQueue()
    {
        return processEventsUntil([this] { return module->importQueue().operationCount() == 0; });
    }

    // Declared before the module, which keeps a reference to this library: members are destroyed
    // in reverse order, so the module goes first.
    OpenedLibrary opened;
    // Null by default, which lets operations run straight through.
    std::shared_ptr<Gate> gate;
    std::unique_ptr<MVImport> module;
    std::vector<ImportRequest> requests;
    std::vector<std::shared_ptr<FakeImportOperation>> operations;
    std::vector<std::pair<QString, QString>> alerts;
    std::vector<ImportNotificationContent> notifications;
    std::vector<QUrl> openedLibraries;
    std::vector<QUrl> offeredFolders;
    int recentSelections = 0;
};

} // namespace kelvara::test
