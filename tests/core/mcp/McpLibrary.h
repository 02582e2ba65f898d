#pragma once

// A library opened as the application opens it (real package, store, sync
// engine and import engine), made ready and current, for the service layer
// behind the assistant's tools; with helpers that write documents and
// metadata records through the record model.

#include "core/importer/MVImport.h"
#include "core/importer/ImportOperationFactory.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/mcp/KelvaraActionServices.h"
#include "core/model/AppWorkspace.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentCreation.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/model/TagSchema.h"
#include "support/library/OpeningHarness.h"
#include "support/storage/Package.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvara::test {

// The import module of the program: the real import operation for every request.
inline std::unique_ptr<LibraryImportModule> realImportModule(Library &library)
{
    ImportModuleServices services;
    const auto operationServices = std::make_shared<const ImportOperationServices>();
    services.operationServices = operationServices;
    services.makeOperation = importOperationFactory(operationServices);
    return std::make_unique<MVImport>(library, std::move(services));
}

class McpLibrary : public ::testing::Test
{
protected:
    McpLibrary()
    {
        harness.services.makeImportModule = [](Library &opened) { return realImportModule(opened); };
        library = harness.openReady(package.url());
        if (library)
            moc = library->moc();
    }
    ~McpLibrary() override
    {
        if (library && library->importQueue())
            library->importQueue()->waitUntilAllOperationsAreFinished();
        processPostedEvents();
        moc.reset();
        library.reset();
        harness.closeAll();
    }

    // A document with the uid and title, changed by `edit`; not saved.
    DocumentSchema *document(const QString &uid, const std::function<void(DocumentSchema &)> &edit = {})
    {
        DocumentSchema *record = createDocument(moc.get());
        record->setUid(uid);
        record->setTitle(uid);
        if (edit)
            edit(*record);
        return record;
    }
    DocumentSchema *find(const QString &uid) { return DocumentSchema::mxGetRecord(moc.get(), uid); }
    SettingsSchema &settings() { return *mxSingletonWithMoc<SettingsSchema>(moc.get()); }
    void save() { ASSERT_TRUE(mxSaveAndHandleError(*moc)); }

    Package package;
    OpeningHarness harness;
    std::shared_ptr<Library> library;
    std::shared_ptr<Context> moc;
};

// Texts of ASCII literals.
inline QStringList texts(const std::vector<const char *> &literals)
{
    QStringList list;
    for (const char *literal : literals)
        list.append(QString::fromUtf8(literal));
    return list;
}

// The message of a failed result, or "ok" for a success: readable in EXPECT_EQ.
template<typename T>
QString messageOf(const Result<T> &result)
{
    return result.ok() ? QStringLiteral("ok") : result.error().message;
}

} // namespace kelvara::test
