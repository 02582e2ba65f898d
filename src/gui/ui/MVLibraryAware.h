#pragma once

#include <memory>

namespace kelvara {

class Library;

// An object that belongs to one library: view and window controllers, and
// whatever else can say which library it works on. Main thread only.
class MVLibraryAware
{
public:
    virtual ~MVLibraryAware() = default;

    // The library, or none.
    virtual std::shared_ptr<Library> library() const = 0;
};

} // namespace kelvara
