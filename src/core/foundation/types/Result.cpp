/*
 * Prints an Error as one unspaced group, then restores the stream's own settings for the caller.
 */
#include "core/foundation/types/Result.h"

namespace kelvara {

QDebug operator<<(QDebug debug, const Error &error)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Error(" << error.domain << ", " << error.code << ", " << error.message << ')';
    return debug;
}

} // namespace kelvara
