#include "core/foundation/files/FileNameSanitizer.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(FileNameSanitizer, ReplacesRunsCollapsesAndStrips)
{
    const QString dash = QStringLiteral("-");
    const struct {
        const char *name;
        QString text, replacement, expected;
    } cases[] = {
        {"slash and colon", QStringLiteral("a/b:c"), dash, QStringLiteral("a-b-c")},
        {"a run becomes one replacement", QStringLiteral("a<>?*|b"), dash, QStringLiteral("a-b")},
        {"only forbidden characters give the replacement", QStringLiteral("???"), dash, dash},
        {"control characters", QStringLiteral("a") + QChar(0x01) + QChar(0x85) + QChar(0x9f) + QStringLiteral("b"),
         dash, QStringLiteral("a-b")},
        {"line break is a control character", QStringLiteral("a\nb"), dash, QStringLiteral("a-b")},
        {"white space collapsed and trimmed", QStringLiteral("  Invoice \u00A0 2024  "), dash,
         QStringLiteral("Invoice 2024")},
        {"empty stays empty", QString(), dash, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringBySanitizingFileNameWithReplacement(c.text, c.replacement), c.expected);
    }
}

TEST(FileNameSanitizer, BlankReplacementAndFolderSlashes)
{
    EXPECT_EQ(stringBySanitizingFileName(QStringLiteral("a/b: c")), QStringLiteral("a b c"));
    EXPECT_EQ(stringBySanitizingFileName(QStringLiteral("/:*")), QString());
    EXPECT_EQ(stringBySanitizingFileNameAcceptFolderSlashes(QStringLiteral("2024/Q1: \"Acme\"/x?.pdf")),
              QStringLiteral("2024/Q1 Acme /x .pdf"));
}

TEST(FileNameSanitizer, UnpairedSurrogatesNeverLetForbiddenCharactersThrough)
{
    const QChar lowHalf(0xDC00), highHalf(0xD83D), fffd(QChar::ReplacementCharacter);
    const QString traversal = QStringLiteral("../../etc/passwd");
    const struct {
        const char *name;
        QString text;
        QString asName, asPath;
    } cases[] = {
        {"path traversal and a lone low half", traversal + lowHalf, QStringLiteral(".. .. etc passwd") + fffd,
         traversal + fffd},
        {"a lone high half first", highHalf + QStringLiteral("a/b:c*d"), fffd + QStringLiteral("a b c d"),
         fffd + QStringLiteral("a/b c d")},
        {"NUL and a lone half", QStringLiteral("a") + QChar(0) + QStringLiteral("b") + lowHalf,
         QStringLiteral("a b") + fffd, QStringLiteral("a b") + fffd},
        {"a valid pair stays", QStringLiteral("x/\U0001F600"), QStringLiteral("x \U0001F600"),
         QStringLiteral("x/\U0001F600")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringBySanitizingFileName(c.text), c.asName);
        EXPECT_EQ(stringBySanitizingFileNameAcceptFolderSlashes(c.text), c.asPath);
        EXPECT_EQ(stringBySanitizingFileNameWithReplacement(c.text, QStringLiteral("-")),
                  QString(c.asName).replace(u' ', u'-'));
    }
}

TEST(FileNameSanitizer, KeepsAtMost250UnitsWithoutHalfAPair)
{
    EXPECT_EQ(stringBySanitizingFileName(QString(300, u'x')), QString(250, u'x'));

    // Unit 250 would be the high half of an emoji: it is dropped with its partner.
    const QString emoji = QStringLiteral("\U0001F600");
    const QString name = QString(249, u'x') + emoji + QStringLiteral("tail");
    EXPECT_EQ(stringBySanitizingFileName(name), QString(249, u'x'));

    // A whole pair at the end of the cut stays.
    const QString fits = QString(248, u'x') + emoji + QStringLiteral("tail");
    EXPECT_EQ(stringBySanitizingFileName(fits), QString(248, u'x') + emoji);
}

} // namespace
} // namespace kelvara
