// Fuzz target: "fake.json" of a sample library as it may lie in a package:
// its invoices are taken out and each is rendered by the e-invoice script,
// which must answer a PDF or nothing.
#include "core/analysis/JavascriptEInvoiceAPI.h"
#include "core/create/SampleLibrary.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <future>

namespace {

kelvara::JavascriptEInvoiceAPI &api()
{
    // The script's context runs an event loop on its thread, which needs
    // the application object.
    static int argc = 1;
    static char name[] = "kelvara_fuzz_sample_content";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static kelvara::JavascriptEInvoiceAPI einvoice;
    return einvoice;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kelvara::JavascriptEInvoiceAPI &einvoice = api();
    const QList<QVariantMap> invoices = kelvara::fakePdfInfos(bytes);
    // The blocking calls refuse the application's thread.
    std::async(std::launch::async, [&] {
        for (const QVariantMap &invoice : invoices) {
            if (const std::optional<QByteArray> pdf = einvoice.pdfFromJson(invoice); pdf && !pdf->startsWith("%PDF-"))
                std::abort();
        }
    }).get();
    return 0;
}
