#pragma once

#include <memory>

namespace kelvara {

class Context;
class Library;

// The current library: the library whose reading started last and that has
// not been closed since. Most code reaches the open library through it
// rather than holding one.
//
// One process-wide weak reference under its own lock: it never keeps a
// library alive, so a library released without closing reads as none.
// Reading assigns it as soon as the library's storage exists; closing any
// library empties it, whichever library it names. With one library open
// at a time it names the open library or nothing. Both changes drop the
// cached used currencies (they belong to the library that computed them).
//
// The slot also answers currentLibrary() and currentAssetLibrary() of the
// record model and the storage (it installs itself as their provider on
// first use).
//
// Thread-safe.
class CurrentLibrarySlot
{
public:
    CurrentLibrarySlot() = delete;

    static void assign(const std::shared_ptr<Library> &library);
    static void clear();
    // The library in the slot; none when empty (after the warning "#lib nil
    // currentLibrary" when debug mode is on).
    static std::shared_ptr<Library> current();
};

// `safeLibrary()`: the current library, or, after the error "No current
// library available", MxThrowException::error with that text.
std::shared_ptr<Library> safeLibrary();

// `NSManagedObjectContext.mxCurrent`: the current library's main context,
// whatever its state; none without a current library or context.
std::shared_ptr<Context> currentMoc();

} // namespace kelvara
