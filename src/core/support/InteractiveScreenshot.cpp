#include "core/support/InteractiveScreenshot.h"

#include <QProcess>
#include <QStandardPaths>

namespace kelvara::InteractiveScreenshot {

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

Result<void> capture(const QString &targetPath, const QList<Tool> &candidates)
{
    for (const Tool &tool : candidates) {
        const QString program = QStandardPaths::findExecutable(tool.program);
        if (program.isEmpty())
            continue;
        QStringList arguments = tool.arguments;
        for (QString &argument : arguments)
            argument.replace(QLatin1String("%f"), targetPath);
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted())
            return Error::make(QString::fromLatin1(kErrorDomain), 1, program + QStringLiteral(": ") + process.errorString());
        // The user takes their time: no deadline.
        process.waitForFinished(-1);
        return {};
    }
    return Error::make(QString::fromLatin1(kErrorDomain), 2, QStringLiteral("no screenshot tool found"));
}

} // namespace kelvara::InteractiveScreenshot
