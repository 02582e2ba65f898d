#pragma once

#include "core/foundation/logging/VarIvo.h"

#include <QString>
#include <QUrl>

namespace kelvara {

// A log-core handler that copies the messages of one context into a file of
// its own, as "<file prefix> <UTC time> <message>\n". A message without a
// context never matches.
//
// Owns the file: opens it at construction (making the folder and an empty
// file when missing) and flushes and closes it on destruction. Thread-safe:
// each line is one write() on an O_APPEND descriptor.
class VarIvoContextHandler : public VarIvoHandler
{
public:
    // A file URL or a path.
    VarIvoContextHandler(const QUrl &url, QString context);
    VarIvoContextHandler(QString path, QString context);
    ~VarIvoContextHandler() override;
    Q_DISABLE_COPY_MOVE(VarIvoContextHandler)

    const QString &path() const { return m_path; }
    const QString &context() const { return m_context; }

    void logLevel(VarIvoLevel level, const char *file, const char *function, qint64 line,
                  const std::optional<QString> &context, const QString &message) override;
    void flush() override;

private:
    QString m_context;
    QString m_path;
    int m_fd = -1;
};

} // namespace kelvara
