#pragma once

#include "app/inbound/ScriptReply.h"
#include "core/mcp/ReceiptFileReplacer.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kelvara {

class Library;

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
