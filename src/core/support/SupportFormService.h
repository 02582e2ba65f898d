#pragma once

#include "core/foundation/types/Result.h"
#include "core/support/SupportAttachment.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara {

// One support request as the user sends it.
struct SupportRequest
{
    QUrl endpointURL; // the support inbox, "mailto:<address>"
    QString email;
    QString name;
    QString body;
    QString project;
    QString category;
    std::optional<QString> threadId;
    QMap<QString, QString> metadata;
    QList<SupportAttachment> attachments;

    // "<project> <category> request", with " [thread <id>]" when it
    // continues a conversation.
    QString subject() const;
    // The whole request as text: sender, project, category, thread, the
    // message, then the information fields (a field of several lines
    // indented below its name).
    QString text() const;
};

// Why a request did not go out.
enum class SupportFormError {
    noMailProgram = 1, // xdg-email could not be started
    mailProgram,       // it answered an error (its exit status in the text)
    badAddress,        // the endpoint is no "mailto:" address
    folder,            // the request folder could not be written
};

// Sends support requests the way this desktop can: nothing leaves the
// computer behind the user's back. A request is either handed to the
// user's mail program (xdg-email, with the request's files attached, for
// the user to check and send), or saved as a folder the user sends
// however they like.
//
// Both ways write the request folder: "request.txt" (SupportRequest::text())
// and every attachment under its own name, made safe and unique in the
// folder. Main thread.
namespace SupportFormService {

inline constexpr char kErrorDomain[] = "SupportFormService";
// How many handed-over request folders are kept in the cache.
constexpr int kKeptRequests = 10;
// How long the mail program may take to answer; one still running then
// has the message (some stay open until the user is done).
constexpr int kMailProgramAnswerMs = 5000;

// "mailto:support@kelvara.morvane.de".
QUrl defaultEndpointURL();

// Writes the request folder inside `parentFolder`, named "<project>
// Support Request <date and time>" (made unique); its path.
Result<QString> saveFolder(const SupportRequest &request, const QString &parentFolder,
                           const QDateTime &now = QDateTime::currentDateTime());

// Writes the request folder in the cache (the newest kKeptRequests kept)
// and starts `xdg-email` with the subject, a short body and the folder's
// files attached. `done` gets the outcome on the main thread, unless
// `context` is gone by then. Errors carry the text to show.
void send(const SupportRequest &request, QObject *context, std::function<void(const Result<void> &)> done,
          int answerTimeoutMs = kMailProgramAnswerMs);

} // namespace SupportFormService
} // namespace kelvara
