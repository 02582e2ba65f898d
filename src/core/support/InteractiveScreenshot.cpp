/*
 * Lets the user pick a screen area by running the first installed tool of a candidate list, and
 * reports once how that went. Process end, failed start and deadline all lead into one shared
 * completion, which the first of them empties. The process belongs to the caller's context and the
 * timer to the process, so destroying the context ends the attempt.
 */
#include "core/support/InteractiveScreenshot.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace kelvara::InteractiveScreenshot {

// The order is the order of preference; capture() puts the target path in place of %f.
const QList<Tool> &tools()
{
    static const QList<Tool> list{
        {QStringLiteral("gnome-screenshot"), {QStringLiteral("--area"), QStringLiteral("--file=%f")}},
        {QStringLiteral("spectacle"),
         {QStringLiteral("--region"), QStringLiteral("--background"), QStringLiteral("--nonotify"),
          QStringLiteral("--output"), QStringLiteral("%f")}},
        {QStringLiteral("xfce4-screenshooter"), {QStringLiteral("--region"), QStringLiteral("--save"), QStringLiteral("%f")}},
        {QStringLiteral("import"), {QStringLiteral("%f")}},
    };
    return list;
}

void capture(const QString &targetPath, QObject *context, Done done, std::chrono::milliseconds deadline,
             const QList<Tool> &candidates)
{
    const auto error = [](ErrorCode code, const QString &text) {
        return Error::make(QString::fromLatin1(kErrorDomain), code, text);
    };
    for (const Tool &tool : candidates) {
        // Only a missing program leads to the next candidate; once one is found, its failure is
        // reported and no other is tried.
        const QString program = QStandardPaths::findExecutable(tool.program);
        if (program.isEmpty())
            continue;
        QStringList arguments = tool.arguments;
        // Works inside longer arguments too: --file=%f with /tmp/a.png gives --file=/tmp/a.png.
        for (QString &argument : arguments)
            argument.replace(QLatin1String("%f"), targetPath);

        auto *process = new QProcess(context);
        auto *timer = new QTimer(process);
        timer->setSingleShot(true);
        // Reported once, whichever of the end, a failure or the deadline comes first.
        auto report = std::make_shared<Done>(std::move(done));
        // A context on its way out (its process killed as it goes) hears nothing.
        const QPointer<QObject> owner(context);
        const auto finish = [timer, report, owner](const Result<void> &result) {
            if (!*report || !owner)
                return;
            // Emptied before the call, so an event arriving during or after the callback finds
            // nothing left to report.
            const Done callback = std::exchange(*report, Done());
            timer->stop();
            callback(result);
        };
        // The process goes once it ended (a killed one too) or could not start.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // Reports before killing: a killed process ends as a crash, and the caller would otherwise
        // hear that instead of the timeout.
        QObject::connect(timer, &QTimer::timeout, process, [process, finish, error, program] {
            finish(error(ErrorCode::timedOut, program + QStringLiteral(": no picture before the deadline")));
            process->kill();
        });
        // Success means that the tool ended normally; neither its exit code nor the target file is
        // examined.
        QObject::connect(process, &QProcess::finished, process,
                         [finish, error, program](int, QProcess::ExitStatus status) {
                             if (status == QProcess::CrashExit)
                                 finish(error(ErrorCode::crashed, program + QStringLiteral(": the tool crashed")));
                             else
                                 finish({});
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, finish, error, program](QProcess::ProcessError failure) {
                             // A failed start emits no finished(), so it must report and delete
                             // the process here; a crash is reported through finished().
                             if (failure != QProcess::FailedToStart)
                                 return;
                             finish(error(ErrorCode::notStarted, program + QStringLiteral(": ") + process->errorString()));
                             process->deleteLater();
                         });
        process->setStandardInputFile(QProcess::nullDevice());
        timer->start(deadline);
        process->start(program, arguments);
        return;
    }
    // Reached when no candidate is installed or the list is empty; the callback runs directly,
    // before capture() returns.
    done(error(ErrorCode::noTool, QStringLiteral("no screenshot tool found")));
}

} // namespace kelvara::InteractiveScreenshot
