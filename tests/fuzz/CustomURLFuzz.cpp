// Fuzz target: links of the application's own schemes and script command
// lines, as other programs and web pages hand them over.
#include "app/inbound/ApplicationBus.h"
#include "app/inbound/CustomURLRequest.h"
#include "app/inbound/ScriptCommandLine.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)kelvara::customURLRequest(QUrl(text));
    (void)kelvara::customURLRequest(QUrl(QStringLiteral("kelvara://import?content=") + text));
    (void)kelvara::decodeURLSafeBase64(text);
    const QStringList arguments = text.split(u'\n');
    (void)kelvara::ScriptCommandLine::parse(arguments, QStringLiteral("/work"));
    (void)kelvara::ApplicationBus::commandArguments({{QStringLiteral("from"), text}, {QStringLiteral("to"), text}});
    return 0;
}
