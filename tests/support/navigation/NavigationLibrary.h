#pragma once

// A library document with its local database in a temporary folder, made
// the current library, with helpers that write the records the sidebar and
// the searches read.

#include "core/foundation/decimal/Decimal.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "core/model/Store.h"
#include "core/model/TagSchema.h"
#include "core/navigation/LibraryReader.h"
#include "support/library/LibraryWithModules.h"
#include "support/model/TemporaryLibrary.h"
#include "support/Decimals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvara::test {

class NavigationLibrary
{
    TemporaryLibrary m_folder; // first made, last gone

public:
    explicit NavigationLibrary(LibraryServices services = {})
    {
        LibraryWithModules made = createLibraryWithModules(std::move(services));
        library = std::move(made.library);
        modules = std::move(made.modules);
        library->openDatabase(m_folder.url());
        moc = library->moc();
        CurrentLibrarySlot::assign(library);
    }
    ~NavigationLibrary()
    {
        CurrentLibrarySlot::clear();
        if (moc)
            moc->detachFromStore();
    }
    Q_DISABLE_COPY_MOVE(NavigationLibrary)

    // A document with the uid (also its title unless `edit` sets one),
    // active, not busy and confirmed unless `edit` says otherwise; not saved.
    DocumentSchema *document(const QString &uid, const std::function<void(DocumentSchema &)> &edit = {})
    {
        DocumentSchema *record = DocumentSchema::mxCreateRecord(moc.get(), uid, uid);
        record->setBusy(false);
        record->setConfirmed(true);
        if (edit)
            edit(*record);
        return record;
    }
    ContactSchema *contact(const QString &uid, const QString &title)
    {
        return ContactSchema::mxCreateRecord(moc.get(), uid, title);
    }
    CategorySchema *category(const QString &uid, const QString &title)
    {
        return CategorySchema::mxCreateRecord(moc.get(), uid, title);
    }
    TagSchema *tag(const QString &uid, const QString &title) { return TagSchema::mxCreateRecord(moc.get(), uid, title); }
    SettingsSchema &settings() { return *mxSingletonWithMoc<SettingsSchema>(moc.get()); }

    void save() { ASSERT_TRUE(mxSaveAndHandleError(*moc)); }

    // A reader of the database for the calling thread.
    std::unique_ptr<LibraryReader> reader() const
    {
        Result<std::unique_ptr<LibraryReader>> opened = LibraryReader::open(m_folder.path());
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message.toStdString());
        return opened.ok() ? std::move(opened).value() : nullptr;
    }
    QString databasePath() const { return m_folder.path(); }

    std::shared_ptr<Library> library;
    // Made through the services; the suites make the modules they need.
    std::shared_ptr<LibraryModuleRegistry> modules;
    std::shared_ptr<Context> moc;
};

} // namespace kelvara::test
