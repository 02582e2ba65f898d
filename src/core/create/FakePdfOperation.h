#pragma once

#include "core/analysis/JavascriptApiPool.h"
#include "core/analysis/JavascriptEInvoiceAPI.h"
#include "core/foundation/threading/MxAsyncOperation.h"

#include <QVariantMap>

#include <memory>

namespace kelvara {

class Library;

// The e-invoice script objects the operations of one sample library share,
// so that a library of hundreds of documents does not start a script context
// per document.
using FakePdfScripts = JavascriptApiPool<JavascriptEInvoiceAPI>;
std::shared_ptr<FakePdfScripts> makeFakePdfScripts();

// One made-up PDF of a sample library ("import.fake-pdf", so the import
// progress counts it): the invoice `pdfInfo` rendered by the e-invoice
// script and stored as the file "fake.pdf" of the document whose uid is the
// invoice's "_id", in a private context saved into the library's context
// (the sync engine takes the save up like any other).
//
// Nothing is stored when the library has gone or is closing ("#import
// FakePdfOperation aborted: library is closing"), when the script renders
// nothing, or when the invoice names no document of the library; a failed
// store is logged at level 7 and the document keeps no file.
//
// Holds the library weakly. The body runs on a worker of the import queue.
class FakePdfOperation final : public MxAsyncOperation
{
public:
    FakePdfOperation(const std::shared_ptr<Library> &library, QVariantMap pdfInfo,
                     std::shared_ptr<FakePdfScripts> scripts = makeFakePdfScripts());

    const QVariantMap &pdfInfo() const { return m_pdfInfo; }

protected:
    void mainAsync() override;

private:
    const std::weak_ptr<Library> m_library;
    const QVariantMap m_pdfInfo;
    const std::shared_ptr<FakePdfScripts> m_scripts;
};

} // namespace kelvara
