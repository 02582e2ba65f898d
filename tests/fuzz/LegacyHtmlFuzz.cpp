// Fuzz target: the legacy HTML engine's page (HTML of imports and mail
// bodies from anywhere, in Qt's rich text), loaded with and without
// backgrounds and printed, with one resource; and the reading of the image
// probe's answer.
#include "core/pdf/web2pdf/WebToPDFLegacyDocument.h"
#include "core/pdf/web2pdf/WebToPDFSetup.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QPdfWriter>

#include <cstdint>
#include <cstdlib>

// The application object lives to the end: the font set fontconfig keeps
// for it is still held at exit.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "legacy_html_fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)application;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    if (const auto answer = kelvara::WebToPDFSetup::readImageProbeAnswer(text)) {
        if (answer->counted < 0 || answer->finished < 0)
            std::abort();
    }
    // The input is also the page's one resource, so that a page naming
    // "kelvara-resource:1" draws it.
    kelvara::HTMLResources resources;
    resources.add(bytes, QStringLiteral("image/png"));
    kelvara::WebToPDFLegacyDocument document;
    document.load(text, QUrl(), size % 2 == 1, resources);
    // Bounded work per input: long inputs are loaded, not printed.
    if (document.pageCount() > 20)
        return 0;
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QPdfWriter writer(&output);
    writer.setPageLayout(kelvara::WebToPDFSetup::pageLayout());
    document.printOn(writer);
    if (output.data().isEmpty())
        std::abort();
    return 0;
}
