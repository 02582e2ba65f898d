#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvara {

// What the document service answers for a replaced file.
struct ReplacedReceiptFile
{
    QString status;
    std::optional<QString> uid;
    QString receipt;
    QStringList messages;
};

// The document service's replacement of an existing document's file: the
// file at `filePath` becomes the current file of the document `uid`,
// through the library's import queue, waiting at most `timeout`. `done`
// runs once on the main thread with the result or the error that says why
// nothing was replaced.
class ReceiptFileReplacer
{
public:
    using Completion = std::function<void(const Result<ReplacedReceiptFile> &result)>;
    virtual ~ReceiptFileReplacer() = default;
    virtual void replaceReceiptFile(const QString &uid, const QString &filePath, const QString &via,
                                    std::chrono::seconds timeout, Completion done) = 0;
};

} // namespace kelvara
