#pragma once

#include "core/foundation/logging/MxLogHub.h"
#include "core/library/UserLogStore.h"

#include <atomic>

namespace kelvara::test {

// An activity log that keeps no entries, only the number of warnings and
// errors a test sets (`problems`); give it to a library through
// LibraryServices::makeUserLogHandler.
class CountingUserLog : public MxLogHandler, public UserLogStore
{
public:
    void log(VarIvoLevel, const char *, const char *, qint64, const std::optional<QString> &, const QString &,
             const QVariant &) override
    {
    }
    void flush() override {}
    qint64 problemCount() const override { return problems.load(); }

    std::atomic<qint64> problems = 0;
};

} // namespace kelvara::test
