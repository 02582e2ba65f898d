#pragma once

#include "app/inbound/ScriptReply.h"
#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kelvara {

class Library;

// What the document service answers for a replaced file.
struct ReplacedReceiptFile
{
    QString status;
    std::optional<QString> uid;
    QString receipt;
    QStringList messages;
};

// The document service's replacement of an existing document's file
// (the local web server's area): the file at `filePath` becomes the current
// file of the document `uid`, through the library's import queue, waiting at
// most `timeout`. `done` runs once on the main thread with the result or the
// error that says why nothing was replaced.
class ReceiptFileReplacer
{
public:
    using Completion = std::function<void(const Result<ReplacedReceiptFile> &result)>;
    virtual ~ReceiptFileReplacer() = default;
    virtual void replaceReceiptFile(const QString &uid, const QString &filePath, const QString &via,
                                    std::chrono::seconds timeout, Completion done) = 0;
};

// The replace-file command of scripts ("replace file <path> for uid <uid>"):
// checks its arguments, then lets the document service replace the file and
// answers, later, the document's uid or the service's error as script error
// -10000.
//
// Arguments:
//   direct   text: a path, or a URL text beginning "file://"
//   uid      text: the document; blanks and line breaks around it trimmed
//
// Main thread.
class ScriptReplaceFileCommand
{
public:
    static constexpr std::chrono::seconds kTimeout{90};
    // 68 characters.
    static const QString kUsage;

    struct Request
    {
        QString uid;
        QString path;
    };

    // The checked request, or the script error the command answers at once.
    static std::variant<Request, ScriptReply> checkArguments(const std::optional<QVariantMap> &arguments);

    // Checks, logs and starts the replacement; `reply` runs once, with the
    // argument error at once or with the service's answer later.
    static void perform(const std::optional<QVariantMap> &arguments, const QString &sender,
                        ReceiptFileReplacer *replacer, std::function<void(const ScriptReply &reply)> reply);
};

// `scriptWorkspaceId`: the sync manager's workspace id, else the one in the
// package's "info.json"; nothing when neither gives one.
std::optional<QString> scriptWorkspaceId(const Library &library);

} // namespace kelvara
