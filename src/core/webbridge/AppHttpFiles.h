#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QUrl>

namespace kelvara {

// The files of the bundled web application on the "app-http" scheme: one
// folder, each file addressed by its path below it. Host, port and query of
// the address play no part; there is no default document. An address that
// would leave the folder ("..", also percent-encoded, or an absolute path
// inside the path) is refused like a missing file, and so is a symbolic
// link: the page reaches nothing but the folder's own files.
//
// Stateless apart from the folder; any thread.
class AppHttpFiles
{
public:
    enum class Failure {
        notFound = 404, // no such file below the folder, or an address that leaves it
        unreadable,     // the file is there but cannot be read (the folder itself, say)
    };
    static constexpr char kErrorDomain[] = "WebContentError";

    struct File
    {
        QByteArray data;
        QString contentType;
    };

    explicit AppHttpFiles(QString folder) : m_folder(std::move(folder)) {}

    const QString &folder() const { return m_folder; }

    // The file `url` names, whole, with its content type.
    Result<File> read(const QUrl &url) const;

    // The content type of a file name: the system's type for its extension,
    // else a small table of the web's own types, else
    // "application/octet-stream".
    static QString mimeType(const QString &fileName);

    // The largest file served.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

private:
    QString m_folder;
};

} // namespace kelvara
