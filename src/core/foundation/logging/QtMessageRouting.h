#pragma once

namespace kelvara {

// Routes Qt's own messages (qDebug, qInfo, qWarning, qCritical, qFatal) into
// the log hub: debug, info and warning keep their level, critical and fatal
// become errors, and the message's category ("default", "qt.network.ssl")
// is the bracketed context. A fatal message is logged and flushed; Qt then
// ends the program as it always does. Call once, early in main().
void installQtMessageRouting();

} // namespace kelvara
