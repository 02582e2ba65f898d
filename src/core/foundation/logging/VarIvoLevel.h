#pragma once

#include <QtGlobal>

namespace kelvara {

// The level of a log message. The value is a bit mask in which every named
// level sets all lower bits, so "more verbose" is the plain unsigned
// comparison: a message is written when its level is at most the current one.
using VarIvoLevel = quint8;

inline constexpr VarIvoLevel MxLogLevel_off = 0;
inline constexpr VarIvoLevel MxLogLevel_error = 1;
inline constexpr VarIvoLevel MxLogLevel_warning = 3;
inline constexpr VarIvoLevel MxLogLevel_userWarn = 7;  // a warning meant for the user
inline constexpr VarIvoLevel MxLogLevel_user = 15;     // a note meant for the user
inline constexpr VarIvoLevel MxLogLevel_info = 31;
inline constexpr VarIvoLevel MxLogLevel_timer = 63;    // only the log core's own timers
inline constexpr VarIvoLevel MxLogLevel_debug = 127;
inline constexpr VarIvoLevel MxLogLevel_all = 255;

} // namespace kelvara
