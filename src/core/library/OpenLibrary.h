#pragma once

#include <QString>

#include <memory>

namespace kelvara {

class Context;

// What the sidebar and its drop targets (core/navigation) read of an open
// library: the uid naming it, whether it is closing, and its main context
// (the settings records and the database behind it). Navigation holds a
// library only through this, so it depends on nothing else of the library
// object.
//
// Any thread.
class OpenLibrary
{
public:
    virtual ~OpenLibrary() = default;
    // 6 characters naming the library's instance; dragged documents carry it.
    virtual const QString &uid() const = 0;
    // True while closing or closed.
    virtual bool isClosing() const = 0;
    // None before the database is open and after the close.
    virtual std::shared_ptr<Context> moc() const = 0;
};

// The current library (CurrentLibrarySlot.h) as navigation sees it; none
// without one.
std::shared_ptr<OpenLibrary> currentOpenLibrary();

} // namespace kelvara
