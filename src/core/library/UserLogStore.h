#pragma once

#include <QtGlobal>

#include <optional>

namespace kelvara {

class Library;

// The library's activity log as the window reads it. The handler that
// LibraryServices::makeUserLogHandler makes implements it when it keeps the
// entries. Thread-safe.
class UserLogStore
{
public:
    virtual ~UserLogStore() = default;
    // `problemCount`: the entries of level warning or error.
    virtual qint64 problemCount() const = 0;
};

// The problem count of the library's activity log; none when the library's
// log handler keeps no entries (or it has none). Main thread.
std::optional<qint64> userLogProblemCount(const Library &library);

} // namespace kelvara
