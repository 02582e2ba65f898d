// Reading a mail message with a large PDF attachment, beside the least any
// reader must do with the same bytes (the ratio is printed in a table after
// the runs):
//   Mail/layer: MailMessage::fromData() of a message with an HTML body, an
//   inline image and a PDF of N MB in base64 (N = 20;
//   KELVARA_BENCH_MAIL_MB changes it), with the page for rendering built.
//   Mail/bare: the attachment's base64 lines decoded by Qt.
#include "core/importer/mail/MailMessage.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace kelvara {
namespace {

const int kMegabytes = benchmarkCount("KELVARA_BENCH_MAIL_MB", 20);

QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 38);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + "\r\n";
    return lines;
}

struct Message
{
    QByteArray attachmentText;
    QByteArray mail;
};

const Message &message()
{
    static const Message made = [] {
        QByteArray pdf("%PDF-1.4\n");
        pdf += QByteArray(qsizetype(kMegabytes) << 20, 'x');
        Message m;
        m.attachmentText = base64Lines(pdf);
        m.mail = "Subject: Order\r\nMessage-ID: <bench@example.com>\r\nMIME-Version: 1.0\r\n"
                 "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n"
                 "Content-Type: multipart/related; boundary=\"i\"\r\n\r\n--i\r\n"
                 "Content-Type: text/html; charset=utf-8\r\n\r\n<p><img src=\"cid:logo\">Thank you</p>\r\n--i\r\n"
                 "Content-Type: image/png\r\nContent-ID: <logo>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                 + base64Lines(QByteArray(4096, 'p'))
                 + "--i--\r\n--o\r\nContent-Type: application/pdf; name=\"big.pdf\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n"
                 + m.attachmentText + "--o--\r\n";
        return m;
    }();
    return made;
}

void mailLayer(benchmark::State &state)
{
    const QByteArray &mail = message().mail;
    for (auto _ : state) {
        const std::optional<MailMessage> read = MailMessage::fromData(mail);
        if (!read || !read->firstPDFAttachment())
            std::abort();
        benchmark::DoNotOptimize(read->htmlForRendering());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * mail.size());
}

void mailBare(benchmark::State &state)
{
    const QByteArray &text = message().attachmentText;
    for (auto _ : state)
        benchmark::DoNotOptimize(QByteArray::fromBase64(text));
    state.SetBytesProcessed(qint64(state.iterations()) * message().mail.size());
}

} // namespace
} // namespace kelvara

int main(int argc, char **argv)
{
    return kelvara::runBenchmarks(
        argc, argv,
        [] {
            benchmark::RegisterBenchmark("Mail/layer", kelvara::mailLayer)->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark("Mail/bare", kelvara::mailBare)->Unit(benchmark::kMillisecond)->UseRealTime();
        },
        [] {
            std::printf("Mail: the bare side decodes only the PDF attachment's base64 lines with "
                        "QByteArray::fromBase64 (no header, MIME part or HTML reading)\n");
        });
}
