#pragma once

namespace kelvara {

// Routes Qt's own messages (qDebug, qInfo, qWarning, qCritical, qFatal) into
// the log hub: debug, info and warning keep their level, critical and fatal
// become errors, and the message's category ("default", "qt.network.ssl")
// is the bracketed context. A fatal message is logged and flushed; Qt then
// ends the program as it always does. Call once, early in main().
void installQtMessageRouting();

// While one lives, the debug, info and warning messages Qt raises on its
// thread are dropped instead of routed: for a Qt call known to report as
// warnings what is expected here. Critical and fatal messages still pass.
class QtWarningsQuieted
{
public:
    QtWarningsQuieted();
    ~QtWarningsQuieted();
    QtWarningsQuieted(const QtWarningsQuieted &) = delete;
    QtWarningsQuieted &operator=(const QtWarningsQuieted &) = delete;
};

} // namespace kelvara
