#include "core/foundation/logging/QtMessageRouting.h"

#include "core/foundation/logging/MxLogger.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <optional>

namespace kelvara {

namespace {

QtMessageHandler previousHandler = nullptr;

// Set while this thread routes a Qt message. A Qt message raised by the
// logging itself goes to Qt's previous handler instead of into the hub again.
thread_local bool routing = false;

// How many QtWarningsQuieted live on this thread.
thread_local int quieted = 0;

VarIvoLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return MxLogLevel_debug;
    case QtInfoMsg:
        return MxLogLevel_info;
    case QtWarningMsg:
        return MxLogLevel_warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return MxLogLevel_error;
    }
    return MxLogLevel_error;
}

void routeQtMessage(QtMsgType type, const QMessageLogContext &where, const QString &message)
{
    if (quieted > 0 && (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg))
        return;
    if (routing) {
        if (previousHandler)
            previousHandler(type, where, message);
        else
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    routing = true;
    try {
        const std::optional<QString> context =
            where.category ? std::optional<QString>(QString::fromUtf8(where.category)) : std::nullopt;
        MxLogger::shared().handler()->log(levelOf(type), where.file, where.function, where.line, context, message,
                                          QVariant());
        if (type == QtFatalMsg)
            MxLogger::shared().handler()->flush();
    } catch (...) {
        // Logging never throws; a handler that does anyway must not end the
        // program from inside Qt's message function.
    }
    routing = false;
}

} // namespace

void installQtMessageRouting()
{
    const QtMessageHandler previous = qInstallMessageHandler(routeQtMessage);
    if (previous != routeQtMessage)
        previousHandler = previous;
}

QtWarningsQuieted::QtWarningsQuieted()
{
    ++quieted;
}

QtWarningsQuieted::~QtWarningsQuieted()
{
    --quieted;
}

} // namespace kelvara
