#pragma once

#include "core/mcp/ReceiptFileReplacer.h"

namespace kelvara {

// The replacement of a document's file by KelvaraActionServices, in the
// current library, for any document (no selection scope). The answer's
// `receipt` is the document's summary as JSON text, empty when it is gone.
//
// Main thread only.
class ActionServicesFileReplacer : public ReceiptFileReplacer
{
public:
    void replaceReceiptFile(const QString &uid, const QString &filePath, const QString &via,
                            std::chrono::seconds timeout, Completion done) override;
};

} // namespace kelvara
