/*
 * Chooses between a normal return and an immediate end of the process by the number of operation
 * bodies underway.
 */
#include "core/foundation/threading/ProcessEnd.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/foundation/threading/MxAsyncOperation.h"

#include <cstdio>
#include <cstdlib>

namespace kelvara {

int endProcess(int exitCode)
{
    const int running = MxAsyncOperation::bodiesUnderway();
    if (running == 0)
        return exitCode;
    log.warning(QStringLiteral("#app %1 operation(s) still running at exit, ended with the process").arg(running));
    VarIvo::sharedObject().flush();
    // std::_Exit() need not flush stdio buffers, so they are written out first.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace kelvara
