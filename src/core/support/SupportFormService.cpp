/*
 * Turns a support request into a folder of files, and either leaves that folder where the user
 * chose or hands its files to xdg-email. Both ways share writeRequest(), which writes the request
 * text first and then the attachments under unique names. Sending is asynchronous: a failed start,
 * the end of the process and a timer compete to answer, and the first one wins. The result reaches
 * the caller through the event loop, and only while its context object lives.
 */
#include "core/support/SupportFormService.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <memory>

namespace kelvara {

QString SupportRequest::subject() const
{
    QString subject = QStringLiteral("%1 %2 request").arg(project, category);
    if (threadId)
        subject += QStringLiteral(" [thread %1]").arg(*threadId);
    return subject;
}

QString SupportRequest::text() const
{
    QStringList lines{
        QStringLiteral("From: %1 <%2>").arg(name, email),
        QStringLiteral("Project: %1").arg(project),
        QStringLiteral("Category: %1").arg(category),
    };
    if (threadId)
        lines.append(QStringLiteral("Thread: %1").arg(*threadId));
    // "-- " on a line of its own is the usual mark in mail for the start of a signature; here the
    // information fields follow it.
    lines << QString() << body << QString() << QStringLiteral("-- ");
    // QMap iterates in key order, so the fields come out sorted by name.
    for (auto field = metadata.cbegin(); field != metadata.cend(); ++field) {
        if (!field.value().contains(u'\n')) {
            lines.append(field.key() + QStringLiteral(": ") + field.value());
            continue;
        }
        lines.append(field.key() + u':');
        for (const QString &line : field.value().split(u'\n'))
            lines.append(QStringLiteral("    ") + line);
    }
    return lines.join(u'\n') + u'\n';
}

namespace SupportFormService {
namespace {

const QString kRequestFile = QStringLiteral("request.txt");

Error serviceError(SupportFormError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kErrorDomain), code, message);
}

Error folderError(const QString &detail)
{
    return serviceError(SupportFormError::folder, lcc(QStringLiteral("support.form.error.folder"), {detail}));
}

// The name made safe for the folder (no path, no control characters) and
// not yet among `taken`: "name 2.ext", "name 3.ext", ... after the first.
QString uniqueFileName(const QString &wanted, QSet<QString> &taken)
{
    QString name = SupportAttachment::safeFilename(wanted);
    // A dot at the very start does not count as an extension. The number goes before the last
    // extension: a second "log.txt" becomes "log 2.txt", a second "a.tar.gz" becomes "a.tar 2.gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; taken.contains(name); ++n)
        name = QStringLiteral("%1 %2%3").arg(base).arg(n).arg(extension);
    taken.insert(name);
    return name;
}

Result<void> writeFile(const QString &path, const QByteArray &data)
{
    // The lower error is wrapped, so callers see the code `folder` with the original message as
    // its detail.
    if (const Result<void> written = writeFileAtomically(path, data); !written)
        return folderError(written.error().message);
    return {};
}

// Makes `folder` and writes the request into it; the paths of the files
// written, "request.txt" first.
Result<QStringList> writeRequest(const SupportRequest &request, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return folderError(folder);
    // Reserves the name of the request text: an attachment called "request.txt" is stored as
    // "request 2.txt" instead of overwriting it.
    QSet<QString> taken{kRequestFile};
    QStringList files{QDir(folder).filePath(kRequestFile)};
    if (Result<void> written = writeFile(files.first(), request.text().toUtf8()); !written)
        return written.error();
    for (const SupportAttachment &attachment : request.attachments) {
        const QString path = QDir(folder).filePath(uniqueFileName(attachment.filename, taken));
        if (Result<void> written = writeFile(path, attachment.data); !written)
            return written.error();
        files.append(path);
    }
    return files;
}

// A folder name inside `parent` that is not taken yet.
QString freeFolder(const QString &parent, const QString &name)
{
    QString candidate = QDir(parent).filePath(name);
    // Two requests within one second get the same name from requestFolderName(); the second then
    // ends in " 2".
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QDir(parent).filePath(QStringLiteral("%1 %2").arg(name).arg(n));
    return candidate;
}

QString requestFolderName(const SupportRequest &request, const QDateTime &now)
{
    // The whole name is sanitised because the project is free text. The time is written with dots,
    // as in "14.05.09".
    return stringBySanitizingFileName(QStringLiteral("%1 Support Request %2")
                                          .arg(request.project, now.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))));
}

// Removes all but the newest kKept request folders of the cache.
void trimCache(const QString &cache)
{
    // QDir::Time puts the newest first, so the folders from index kKeptRequests on are the oldest.
    // With 12 folders, those at index 10 and 11 go.
    const QFileInfoList folders = QDir(cache).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    for (qsizetype i = kKeptRequests; i < folders.size(); ++i)
        QDir(folders.at(i).absoluteFilePath()).removeRecursively();
}

} // namespace

QUrl defaultEndpointURL()
{
    return QUrl(QStringLiteral("mailto:support@kelvara.morvane.de"));
}

Result<QString> saveFolder(const SupportRequest &request, const QString &parentFolder, const QDateTime &now)
{
    const QString folder = freeFolder(parentFolder, requestFolderName(request, now));
    if (Result<QStringList> written = writeRequest(request, folder); !written)
        return written.error();
    return folder;
}

void send(const SupportRequest &request, QObject *context, std::function<void(const Result<void> &)> done,
          int answerTimeoutMs)
{
    // Answers on a later turn of the event loop, once, while `context` lives.
    auto answer = [context = QPointer<QObject>(context), done = std::make_shared<decltype(done)>(std::move(done))](
                      const Result<void> &result) {
        QTimer::singleShot(0, context, [context, done, result] {
            // Copies of `answer` share one `done`. It is emptied before the call, so a second
            // answer finds nothing to run. The context is tested here, at delivery.
            if (context && *done)
                std::exchange(*done, nullptr)(result);
        });
    };
    // Checked before anything is written, so a bad address leaves no folder in the cache.
    if (request.endpointURL.scheme() != QLatin1String("mailto") || request.endpointURL.path().isEmpty()) {
        answer(serviceError(SupportFormError::badAddress,
                            lcc(QStringLiteral("support.form.error.address"), {request.endpointURL.toString()})));
        return;
    }
    const QString cache = mvCachesFolder().toLocalFile() + u'/' + appFolderName() + QStringLiteral("/Support Requests");
    const QString folder = freeFolder(cache, requestFolderName(request, QDateTime::currentDateTime()));
    // The files must exist before the process starts, because xdg-email receives their paths and
    // not their contents.
    const Result<QStringList> files = writeRequest(request, folder);
    if (!files) {
        answer(files.error());
        return;
    }
    // Runs after the write, so the new folder is one of those counted and kept.
    trimCache(cache);

    // The mail body holds the message and, below the signature mark, only the first line of
    // text(), "From: <name> <email>" in form. The fields travel in the attached request.txt.
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), request.subject(),
                          QStringLiteral("--body"),
                          request.body + QStringLiteral("\n\n-- \n") + request.text().section(u'\n', 0, 0)};
    for (const QString &file : files.value())
        arguments << QStringLiteral("--attach") << file;
    // The path of a "mailto:" URL is the bare address, without the scheme.
    arguments.append(request.endpointURL.path());

    // Not owned by `context`: a mail program that stays open must outlive the form.
    auto *process = new QProcess;
    // Set by whichever of the three handlers below comes first; the others see it and do not
    // answer again.
    auto finished = std::make_shared<bool>(false);
    // Only a failed start is handled here, since QProcess then never emits finished() and the
    // object has to be freed in this place. After a crash finished() still follows and gives the
    // answer.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer, finished](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || std::exchange(*finished, true))
            return;
        log.warning(QStringLiteral("#support xdg-email could not be started: %1").arg(process->errorString()));
        answer(serviceError(SupportFormError::noMailProgram, lc(QStringLiteral("support.form.error.noMailProgram"))));
        process->deleteLater();
    });
    // Frees the process before looking at the flag, so a mail program that ends long after the
    // timeout is still cleaned up.
    QObject::connect(process, &QProcess::finished, process, [process, answer, finished](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (std::exchange(*finished, true))
            return;
        if (status == QProcess::NormalExit && code == 0) {
            answer({});
            return;
        }
        log.warning(QStringLiteral("#support xdg-email ended with status %1: %2")
                        .arg(code)
                        .arg(QString::fromUtf8(process->readAllStandardError()).trimmed()));
        answer(serviceError(SupportFormError::mailProgram, lcc(QStringLiteral("support.form.error.mailProgram"), {code})));
    });
    // With the process as the timer's context, the timer lapses once the process object is
    // deleted. A mail program still running at this point counts as success, and its later exit
    // status is no longer reported.
    QTimer::singleShot(answerTimeoutMs, process, [answer, finished] {
        if (!std::exchange(*finished, true))
            answer({});
    });
    // Standard error stays readable for the warning above, while input and output go to the null
    // device.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    log.info(QStringLiteral("#support Handing the request in %1 to the mail program").arg(folder));
    // Started last, when the handlers are connected, because a failure to start can be signalled
    // during this call.
    process->start(QStringLiteral("xdg-email"), arguments);
}

} // namespace SupportFormService
} // namespace kelvara
