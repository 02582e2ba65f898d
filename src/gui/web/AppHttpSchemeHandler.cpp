/*
 * Reads the requested address from the folder and answers the job before returning, with the
 * file's bytes or with a failure code.
 */
#include "gui/web/AppHttpSchemeHandler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace kelvara {

AppHttpSchemeHandler::AppHttpSchemeHandler(QString folder, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_files(std::move(folder))
{
}

void AppHttpSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const auto file = m_files.read(job->requestUrl());
    if (!file.ok()) {
        const bool missing = file.error().code == int(AppHttpFiles::Failure::notFound);
        job->fail(missing ? QWebEngineUrlRequestJob::UrlNotFound : QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    // The engine reads the buffer after this call returns; as the job's child it is deleted with
    // the job.
    auto *buffer = new QBuffer(job);
    buffer->setData(file.value().data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(file.value().contentType.toUtf8(), buffer);
}

} // namespace kelvara
