#pragma once

// A library's modules as the document controller keeps them: attached to
// the library before its read and held beside it. Every test that expects a
// library's modules reaches them here.

#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvara::test {

// A library made by the test and the modules attached to it, made through
// the same services; the modules live as long as this holds them (declared
// after the library, they go first).
struct LibraryWithModules
{
    std::shared_ptr<Library> library;
    std::shared_ptr<LibraryModuleRegistry> modules;
};

inline LibraryWithModules createLibraryWithModules(LibraryServices services = {})
{
    LibraryWithModules made;
    made.library = Library::create(services);
    made.modules = LibraryModuleRegistry::attach(made.library, std::move(services));
    return made;
}

// The modules of a library its owner (the document controller) holds;
// fails the test without them.
inline std::shared_ptr<LibraryModuleRegistry> modulesOf(const Library &library)
{
    std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::of(library);
    EXPECT_TRUE(modules) << "the library has no modules";
    return modules;
}

} // namespace kelvara::test
