/*
 * Each import request is answered by turning its arguments into one line of text and passing that
 * to report(), the single place that writes to the log. Overloads that take a session append
 * sessionText(), so the line also shows how the import was asked for. Nothing is put on the queue,
 * and no caller gets a result or an error.
 */
#include "app/inbound/ImportModuleStandIn.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/library/MVImportSession.h"

namespace kelvara {
namespace {

void report(const QString &what) { log.warning(QStringLiteral("#import No import pipeline: ") + what); }

QString urlsText(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString());
    return texts.join(QStringLiteral(", "));
}

QString sessionText(const LibraryImportModule::Session &session)
{
    // A null session gives an empty string, so callers append the result without a test of their
    // own.
    if (!session)
        return QString();
    // One arg() call with three strings fills the markers in a single pass; notes that contain
    // "%3" stay as they are.
    return QStringLiteral(" (via=%1 notes=%2 deleteAfterImport=%3)")
        .arg(session->via, session->notes, session->deleteAfterImport ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

void ImportModuleStandIn::addImport(const QList<QUrl> &urls) { report(QStringLiteral("files ") + urlsText(urls)); }

void ImportModuleStandIn::addImport(const QByteArray &data, const QString &uti)
{
    // A call with 2048 bytes of type "com.adobe.pdf" logs "data com.adobe.pdf 2048 bytes"; the
    // content itself stays out of the log.
    report(QStringLiteral("data %1 %2 bytes").arg(uti).arg(data.size()));
}

void ImportModuleStandIn::addImportURLs(const QList<QUrl> &urls, const Session &session)
{
    report(QStringLiteral("files ") + urlsText(urls) + sessionText(session));
}

void ImportModuleStandIn::addImportData(const QByteArray &data, const QString &uti, const Session &session,
                                        const std::optional<QString> &)
{
    report(QStringLiteral("data %1 %2 bytes").arg(uti).arg(data.size()) + sessionText(session));
}

void ImportModuleStandIn::addImportURL(const QUrl &url, const Session &session, const std::optional<QString> &)
{
    report(QStringLiteral("file ") + url.toString() + sessionText(session));
}

void ImportModuleStandIn::addImportItem(const QUrl &url, const Session &session,
                                        const std::optional<QString> &sourceURLString,
                                        const std::optional<QString> &suggestedTitle)
{
    // The texts go in together because a URL may hold percent escapes: with chained arg() calls
    // the "%2" of a "%2F" would be taken for the next marker. An absent source or title is logged
    // as "nil", which keeps it apart from an empty one.
    report(QStringLiteral("item %1 source=%2 title=%3")
               .arg(url.toString(), sourceURLString.value_or(QStringLiteral("nil")),
                    suggestedTitle.value_or(QStringLiteral("nil")))
           + sessionText(session));
}

void ImportModuleStandIn::addImportWithJson(const QVariant &json, const Session &session,
                                            const std::optional<QString> &, const std::optional<QUrl> &)
{
    // Only the name of the type held by the variant is logged, not the JSON.
    report(QStringLiteral("document JSON ") + QString::fromLatin1(json.typeName()) + sessionText(session));
}

void ImportModuleStandIn::importFromGrandTotal(const QVariantList &invoices)
{
    report(QStringLiteral("GrandTotal invoices ") + QString::number(invoices.size()));
}

} // namespace kelvara
