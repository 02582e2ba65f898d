#include "core/update/LimitedProcess.h"

#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace kelvara {

void startLimitedProcess(const QString &program, const QStringList &arguments, std::chrono::milliseconds limit,
                         QObject *context, std::function<void(std::optional<int> exitCode)> done)
{
    auto *process = new QProcess(context);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    auto shared = std::make_shared<std::function<void(std::optional<int>)>>(std::move(done));
    auto starting = std::make_shared<bool>(true);
    const auto finish = [process, shared, starting, context](std::optional<int> exitCode) {
        if (!*shared)
            return;
        std::function<void(std::optional<int>)> once = std::exchange(*shared, {});
        process->deleteLater();
        // A program that cannot start may say so inside start(): the caller
        // still hears of it only after this function returned.
        if (*starting) {
            QMetaObject::invokeMethod(context, [once = std::move(once), exitCode] { once(exitCode); },
                                      Qt::QueuedConnection);
            return;
        }
        once(exitCode);
    };
    QObject::connect(process, &QProcess::finished, context, [finish](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit ? std::optional<int>(exitCode) : std::nullopt);
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(std::nullopt);
    });
    // A process killed at its limit ends as a crash: no exit code.
    QTimer::singleShot(limit, process, [process] { process->kill(); });
    process->start(program, arguments);
    *starting = false;
}

} // namespace kelvara
