#pragma once

#include <QString>

namespace kelvara {

class Context;
class DocumentTypeSchema;
class LocalSchema;
class SettingsSchema;

// The records with fixed uids that every library holds once: the shared
// settings (uid kSharedSettingsUid, title "Shared settings"), this device's
// local settings (uid = currentDeviceId(), title and name = the device name
// at creation) and the built-in document type (uid kDocumentKindDocumentUid,
// name "document", title the localised "documenttype.default"). Each is
// created with via "singleton".
//
// Never twice: the library opens its store with createLibrarySingletons()
// as the singleton hook of mxSetupCoreDataStack(), so the records exist on
// the root before any child context does, and the lookups below find them.
// When a record is missing all the same (a store opened without the hook),
// the lookup and the creation run under the root context's lock, so
// concurrent contexts of one library serialise there: for a child of the
// root the record it creates is pushed into the root before the lock is
// released, and the next caller finds it. Nothing is ever inserted while the
// library tears down or has no store: the lookups answer nullptr then.
//
// A found record is returned unchanged: a soft-deleted one stays
// soft-deleted and is used all the same (never replaced by a second record).
//
// Threading: every function enters the given context's perform (and the
// root's), so any thread may call them, also from inside a perform of that
// context. The returned record belongs to the given context.

// `SettingsSchema.mxSingletonWithMoc:` / `LocalSchema.mxSingletonWithMoc:`:
// the record, created and saved (mxSaveAndHandleError(), its result not
// looked at) in `moc` when missing. nullptr without a context, while tearing
// down and when there is no store.
template<typename T>
T *mxSingletonWithMoc(Context *moc);
template<>
SettingsSchema *mxSingletonWithMoc<SettingsSchema>(Context *moc);
template<>
LocalSchema *mxSingletonWithMoc<LocalSchema>(Context *moc);

// `DocumentTypeSchema.mxSingleton(moc:)`: the built-in document type record
// as `moc` sees it. When missing it is inserted into the root context (not
// saved here: the library context's next save writes it), where every
// context of the library sees it at once. nullptr only where no record can
// exist: without a context, while tearing down, without a store.
template<typename T>
T *mxSingleton(Context *moc);
template<>
DocumentTypeSchema *mxSingleton<DocumentTypeSchema>(Context *moc);

// The singleton hook of mxSetupCoreDataStack() (a SingletonHook): makes the
// three records on the root context when they are missing. The stack saves
// the root right after it.
void createLibrarySingletons(Context &root);

} // namespace kelvara
