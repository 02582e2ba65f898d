/*
 * Checks that a well-formed link reaches the handler of its scheme and that texts which are no
 * valid URL are refused. A catcher object registered for a test scheme records the links, so no
 * outside application is started for them.
 */
#include "gui/ui/LinkOpener.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Takes the links of one scheme in place of the desktop's application.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    // Called by name through the meta-object, so it has to stay a slot called open.
    void open(const QUrl &url) { opened.append(url); }
};

TEST(LinkOpener, OpensValidLinksAndRefusesTextsThatAreNoURL)
{
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("kelvara-test"), &catcher, "open");

    EXPECT_TRUE(openURLString(QStringLiteral("kelvara-test://host/help?topic=export")));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("kelvara-test://host/help?topic=export"))});

    for (const char *text : {"", "kelvara-test://host/a b", "kelvara-test://ho st/x", "kelvara-test://host/%zz"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(openURLString(QString::fromUtf8(text)));
    }
    EXPECT_EQ(catcher.opened.size(), 1);
    // The catcher is local, so it is taken off before it goes.
    QDesktopServices::unsetUrlHandler(QStringLiteral("kelvara-test"));
}

} // namespace
} // namespace kelvara

#include "LinkOpenerTest.moc"
