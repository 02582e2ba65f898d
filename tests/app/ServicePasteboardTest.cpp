/*
 * Builds pairs of QMimeData objects and checks which one chooseServicePasteboard picks, first over
 * a table of URL and name combinations, then with empty and null drag data. A second test checks
 * that copyMimeData preserves the formats and their bytes.
 */
#include "app/ServicePasteboard.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {
namespace {

// Pasteboard contents: a URL ("text/uri-list") and a URL name (the title of
// "text/x-moz-url"), each when given; always some text.
std::unique_ptr<QMimeData> board(const char *url, const char *name)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("text"));
    if (url)
        data->setUrls({QUrl(QString::fromUtf8(url))});
    if (name) {
        // A missing URL still leaves an empty first line, so the name stays on the second.
        const QString mozilla = QString::fromUtf8(url ? url : "") + u'\n' + QString::fromUtf8(name);
        // size() counts 16-bit units, so it is doubled to get bytes: a.pdf's 25-character URL, the
        // newline and "A" make 27 units, or 54 bytes. QByteArray copies them, so the local string
        // may go.
        data->setData(QStringLiteral("text/x-moz-url"),
                      QByteArray(reinterpret_cast<const char *>(mozilla.utf16()), mozilla.size() * 2));
    }
    return data;
}

TEST(ServicePasteboard, TheDragPasteboardServesUnlessTheURLNamesDiffer)
{
    using Choice = ServicePasteboardChoice;
    const char *a = "https://example.com/a.pdf", *b = "https://example.com/b.pdf";
    // The service is expected only where both URL and name differ; in the last row, present
    // against absent counts as differing.
    const struct {
        const char *name;
        const char *serviceUrl, *serviceName, *dragUrl, *dragName;
        Choice expected;
    } cases[] = {
        {"same URL", a, "A", a, "B", Choice::drag},
        {"no URL on either", nullptr, nullptr, nullptr, nullptr, Choice::drag},
        {"URLs differ, same name", a, "Invoice", b, "Invoice", Choice::drag},
        {"URLs differ, no names", a, nullptr, b, nullptr, Choice::drag},
        {"URLs differ, names differ", a, "A", b, "B", Choice::service},
        {"only the service names a URL and a name", a, "A", nullptr, nullptr, Choice::service},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = board(c.serviceUrl, c.serviceName);
        const auto drag = board(c.dragUrl, c.dragName);
        EXPECT_EQ(chooseServicePasteboard(service.get(), drag.get()), c.expected);
    }
    // Before any drag there is nothing to take from it.
    const auto service = board(nullptr, nullptr);
    // Unlike board(nullptr, nullptr), which still holds text, this has no formats at all, so the
    // result flips from drag to service.
    const QMimeData empty;
    EXPECT_EQ(chooseServicePasteboard(service.get(), &empty), Choice::service);
    EXPECT_EQ(chooseServicePasteboard(service.get(), nullptr), Choice::service);
}

TEST(ServicePasteboard, ACopyKeepsEveryFormat)
{
    const auto original = board("https://example.com/a.pdf", "A");
    original->setData(QStringLiteral("application/pdf"), "%PDF-1.7");
    const std::shared_ptr<QMimeData> copy = copyMimeData(original.get());
    EXPECT_EQ(copy->formats(), original->formats());
    for (const QString &format : original->formats())
        EXPECT_EQ(copy->data(format), original->data(format));
    EXPECT_EQ(pasteboardURLName(copy.get()), QStringLiteral("A"));
    // A null source must still yield an object, since the result is dereferenced here.
    EXPECT_TRUE(copyMimeData(nullptr)->formats().isEmpty());
}

} // namespace
} // namespace kelvara
