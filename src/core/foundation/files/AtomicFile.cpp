#include "core/foundation/files/AtomicFile.h"

#include <QSaveFile>

namespace kelvara {

Result<void> writeFileAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        // A short write leaves no error of its own on the file.
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                                    : QStringLiteral("Not every byte was written");
        const int code = file.error() != QFileDevice::NoError ? int(file.error()) : int(QFileDevice::WriteError);
        return Error{QStringLiteral("files"), code, reason};
    }
    return {};
}

} // namespace kelvara
