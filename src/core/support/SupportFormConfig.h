#pragma once

#include "core/support/SupportAttachment.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace kelvara {

// What a support form starts with: where the request goes, what it
// carries besides the user's words, and the attachments and buttons it
// opens with. A value the caller fills and hands to the form.
struct SupportFormConfig
{
    // Where the request goes: here the support inbox's "mailto:" address,
    // handed to the user's mail program with the request.
    QUrl endpointURL;
    QString project;
    QMap<QString, QString> metadata;
    QList<SupportAttachment> preAttachments;     // the list each time the form is shown
    QList<SupportAttachmentAction> attachmentActions;
    QString initialBody;   // when no non-empty saved message exists
    QString messageHint;   // a warning above the message; none when empty
    QString category;      // "support" or "crash"
    std::optional<QString> initialEmail;
    std::optional<QString> initialName;
    std::optional<QString> threadId; // continues an earlier conversation
    std::optional<QUrl> helpURL;     // linked from the success screen
    // Called with the attachments that went out once the request was
    // handed over (the crash reports among them leave their outbox).
    std::function<void(const QList<SupportAttachment> &sent)> didSend;
};

} // namespace kelvara
