#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace kelvara {

// What a link of the application's own schemes ("kelvara:", "kelvara-space:",
// "kelvara2:", "kelvara-sync:") asks for, read from the link alone. Links
// come from web pages and other programs: everything in them is untrusted,
// and a link that cannot be read asks for nothing.
//
//   kelvara://import?content=<URL-safe base64 of one PDF file>
//   kelvara://support?body=<text>&attachPrefs&threadId=<id>
//
// Stateless; any thread.

// "import": the decoded bytes of one file, imported as PDF data.
struct ImportContentRequest
{
    QByteArray content;
};

// "support": the support form with this body; the preferences file is
// attached when the link carries "attachPrefs" with any value. The thread id
// goes into the request's subject: one that is not isSafeThreadId() is left
// out.
struct SupportFormRequest
{
    QString body;
    bool includePreferences = false;
    std::optional<QString> threadId;
};

// Any other host, or none (logged and ignored).
struct UnhandledHostRequest
{
    std::optional<QString> host;
};

// std::monostate: the link asks for nothing (an import without readable content).
using CustomURLRequest = std::variant<std::monostate, ImportContentRequest, SupportFormRequest, UnhandledHostRequest>;

// The longest thread id a support link may carry.
inline constexpr qsizetype kMaxThreadIdLength = 64;
// Whether a thread id is a plain token: 1 to kMaxThreadIdLength ASCII
// letters, digits and "-".
bool isSafeThreadId(const QString &text);

// The application's own schemes.
const QSet<QString> &ownURLSchemes();
// Whether the URL's scheme is exactly one of the application's own.
bool isOwnURLScheme(const QUrl &url);

// The request of a link of the application's own schemes (the scheme is not
// checked here).
CustomURLRequest customURLRequest(const QUrl &url);

// URL-safe base64 ("-" and "_", padding left out) to bytes: "-" and "_"
// become "+" and "/", "=" pads the text to a multiple of 4, then it is
// decoded strictly. Nothing when it does not decode.
std::optional<QByteArray> decodeURLSafeBase64(QString text);

} // namespace kelvara
