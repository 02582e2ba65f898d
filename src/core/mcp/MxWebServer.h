#pragma once

#include "core/library/LibraryModules.h"
#include "core/mcp/BoundedHttpServer.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvara {

class Library;

// A library's local web server: serves its documents' files to the links
// of the document JSON record ("http://localhost:<port>/asset/<uid>") and
// to tools on this machine, without authentication. Routes, for every
// method: "/" (a welcome page) and "/asset/<uid>" (the current file, or
// with the query parameter "original" the original file, never the current
// one in its place), as plain bytes (an encrypted library's files are
// opened) with the file's MIME type; every refusal is a 404 without body.
//
// Listens on a port the system picks, on loopback only (127.0.0.1 and, on
// the same port, ::1), and answers 404 to a Host header that does not name
// this machine's loopback (so a web page cannot reach it by rebinding a
// name of its own). Made by the library on first demand, stopped with it;
// it never restarts.
//
// Threads: made, asked for its port and stopped on the main thread. The
// routes run on the server's threads; the document is looked up on the
// main thread, for at most the lookup limit.
class MxWebServer : public LibraryWebServer
{
public:
    struct Options
    {
        std::chrono::milliseconds lookupLimit{10000};
        BoundedHttpServer::Limits serverLimits;
    };

    explicit MxWebServer(Library &library, Options options);
    explicit MxWebServer(Library &library) : MxWebServer(library, Options{}) {}
    ~MxWebServer() override;
    Q_DISABLE_COPY_MOVE(MxWebServer)

    // The port, or -1 when the server could not start.
    qint64 port() const override { return m_port; }
    void stop() override;

    struct Asset
    {
        QByteArray bytes;
        QString mimeType;
    };
    // The file of the document `uid` of `library`, as the asset route
    // serves it; nothing (after an error line) when there is none. Main thread.
    static std::optional<Asset> assetForDocument(const std::shared_ptr<Library> &library, const QString &uid,
                                                 bool original);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<BoundedHttpServer> m_v4;
    std::unique_ptr<BoundedHttpServer> m_v6;
    qint64 m_port = -1;
};

} // namespace kelvara
