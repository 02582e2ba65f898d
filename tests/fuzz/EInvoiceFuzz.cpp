// Fuzz target: the e-invoice script over bytes it has never seen, as a PDF
// that may carry an invoice and as an XML invoice to render. Whatever it
// answers must map onto found features with finite numbers, and a rendered
// PDF must be a PDF.
#include "core/analysis/JavascriptEInvoiceAPI.h"
#include "core/analysis/MxFoundFeatures.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>

namespace {

kelvara::JavascriptEInvoiceAPI &api()
{
    // The script's context runs an event loop on its thread, which needs
    // the application object.
    static int argc = 1;
    static char name[] = "kelvara_fuzz_einvoice";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static kelvara::JavascriptEInvoiceAPI einvoice;
    return einvoice;
}

void check(const std::optional<kelvara::MxFoundFeatures> &found)
{
    if (!found)
        return;
    for (const std::optional<double> &number : {found->gross, found->tax, found->taxRate}) {
        if (number && !std::isfinite(*number))
            std::abort();
    }
    for (const kelvara::MxFoundFeatures::TaxPair &pair : found->taxes) {
        if (!(pair.rate > 0) || !std::isfinite(pair.amount))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kelvara::JavascriptEInvoiceAPI &einvoice = api();
    // The blocking calls refuse the application's thread.
    std::async(std::launch::async, [&] {
        check(einvoice.parseEInvoice(bytes));
        if (const auto rendered = einvoice.pdfFromXml(bytes)) {
            if (!rendered->first.startsWith("%PDF-"))
                std::abort();
            check(rendered->second);
        }
    }).get();
    return 0;
}
