/*
 * Checks the functions that turn arbitrary text into file names, in two layers. The sanitizing
 * functions replace forbidden characters, tidy white space and cut the length, with a variant that
 * keeps slashes as folder separators. The confining functions go further and also drop leading
 * dots and folders made of dots, and fileInsideFolder joins a folder only with a relative path
 * that already obeys those rules. The tables push one text through several of these functions, so
 * the differences between them can be read off a row.
 */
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
        // In "a<>?*|b" the five forbidden characters form one run and give a single dash, not
        // five.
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
    // With a blank as replacement, a text of forbidden characters alone turns into white space and
    // is trimmed to nothing, while a dash would have stayed.
    EXPECT_EQ(stringBySanitizingFileName(QStringLiteral("/:*")), QString());
    // The closing quote becomes a space that stays in front of the slash: trimming works on the
    // ends of the whole text, not on each folder name.
    EXPECT_EQ(stringBySanitizingFileNameAcceptFolderSlashes(QStringLiteral("2024/Q1: \"Acme\"/x?.pdf")),
              QStringLiteral("2024/Q1 Acme /x .pdf"));
}

// A lone half of a surrogate pair makes the text invalid UTF-16. It is turned into the replacement
// character, and the forbidden characters around it must still be found.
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
        // The expected text is derived from asName by turning blanks into dashes. That works
        // because no text in the table has a blank of its own.
        EXPECT_EQ(stringBySanitizingFileNameWithReplacement(c.text, QStringLiteral("-")),
                  QString(c.asName).replace(u' ', u'-'));
    }
}

TEST(FileNameSanitizer, KeepsAtMost250UnitsWithoutHalfAPair)
{
    // The limit counts UTF-16 units, so an emoji takes two of the 250.
    EXPECT_EQ(stringBySanitizingFileName(QString(300, u'x')), QString(250, u'x'));

    // Unit 250 would be the high half of an emoji: it is dropped with its partner.
    const QString emoji = QStringLiteral("\U0001F600");
    const QString name = QString(249, u'x') + emoji + QStringLiteral("tail");
    EXPECT_EQ(stringBySanitizingFileName(name), QString(249, u'x'));

    // A whole pair at the end of the cut stays.
    const QString fits = QString(248, u'x') + emoji + QStringLiteral("tail");
    // 248 + 2 = 250, so the pair just fits and only the tail is cut.
    EXPECT_EQ(stringBySanitizingFileName(fits), QString(248, u'x') + emoji);
}

// A name made from text of outside is one visible component of at most 255
// bytes, whatever the text holds; a harmless name stays as it is.
TEST(FileNameSanitizer, ConfinesANameToOneVisibleComponentOfItsFolder)
{
    const QString tenThousand(10'000, u'x');
    const struct {
        const char *name;
        // component makes one name of the text, with slashes turned into blanks; relative keeps
        // the folders. "/etc/passwd" gives "etc passwd" for the first and "etc/passwd" for the
        // second.
        QString text, component, relative;
    } cases[] = {
        {"an id of 26 characters stays", QStringLiteral("0abc3def4ghj5kmn6pqr7tvw8x"),
         QStringLiteral("0abc3def4ghj5kmn6pqr7tvw8x"), QStringLiteral("0abc3def4ghj5kmn6pqr7tvw8x")},
        {"climbing", QStringLiteral("../../../peer-escape"), QStringLiteral("peer-escape"),
         QStringLiteral("peer-escape")},
        {"dot and dot-dot", QStringLiteral(".."), QString(), QString()},
        {"hidden", QStringLiteral(".bashrc"), QStringLiteral("bashrc"), QStringLiteral("bashrc")},
        {"absolute", QStringLiteral("/etc/passwd"), QStringLiteral("etc passwd"), QStringLiteral("etc/passwd")},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b/../c"), QStringLiteral("a b .. c"),
         QStringLiteral("a b/c")},
        {"folders of dots", QStringLiteral("2024/./.../ACME//Invoice"), QStringLiteral("2024 . ... ACME Invoice"),
         QStringLiteral("2024/ACME/Invoice")},
        {"10,000 characters", tenThousand, QString(200, u'x'), QString(200, u'x')},
        {"too many folders keep the name", QStringLiteral("a/b/c/d/e/f/g/h/i/j/k/name"),
         QStringLiteral("a b c d e f g h i j k name"), QStringLiteral("a/b/c/d/e/f/g/h/name")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNameComponent(c.text), c.component);
        // Empty parts and parts made of dots are dropped, so ".." cannot climb. At most eight
        // folders are kept in front of the last part, which is why a to h and the name survive in
        // the last row.
        EXPECT_EQ(confinedRelativePath(c.text), c.relative);
        if (!c.component.isEmpty())
            EXPECT_TRUE(isConfinedFileName(c.component));
        const Result<QString> inside = fileInsideFolder(QStringLiteral("/out"), c.relative);
        // What confinedRelativePath returns must be accepted by the join, except for an empty
        // result, which names no file.
        EXPECT_EQ(inside.ok(), !c.relative.isEmpty());
        if (inside)
            EXPECT_EQ(inside.value(), QStringLiteral("/out/") + c.relative);
    }

    // The cut counts UTF-8 bytes and never splits a character.
    const QString euros = fileNameComponent(QString(300, QChar(0x20AC)));
    // The euro sign takes 3 bytes in UTF-8: 66 of them are 198 bytes, and one more would pass the
    // limit of 200.
    EXPECT_EQ(euros, QString(66, QChar(0x20AC)));
    // QString's fill constructor takes a single QChar, which cannot hold an emoji, so 100 blanks
    // are made first and then replaced.
    const QString emoji = fileNameComponent(QString(2, u'x') + QString(100, u' ').replace(u' ', QStringLiteral("\U0001F600")));
    // Each emoji takes 4 bytes. With the two letters, 49 of them make 198 bytes and a fiftieth
    // would make 202.
    EXPECT_EQ(emoji.toUtf8().size(), 2 + 49 * 4);
    EXPECT_FALSE(emoji.back().isHighSurrogate());

    EXPECT_EQ(fileNameExtension(QStringLiteral("pdf")), QStringLiteral("pdf"));
    // In an extension, separators and dots are removed and not replaced by blanks, and the result
    // is cut at 32 characters.
    EXPECT_EQ(fileNameExtension(QStringLiteral("p/d\\f.")), QStringLiteral("pdf"));
    EXPECT_EQ(fileNameExtension(QString(1000, u'a')), QString(32, u'a'));
    EXPECT_EQ(fileNameExtension(QStringLiteral("../")), QString());
}

// The join does not repair a name as the functions above do: it refuses it and returns a failed
// result.
TEST(FileNameSanitizer, AFolderIsJoinedOnlyWithConfinedNames)
{
    // Among these are an empty part in the middle, a name of 256 bytes, one over the limit, and a
    // path of ten parts, where nine were still accepted above.
    const QStringList refusedNames{QStringLiteral("../x.pdf"), QStringLiteral("a/../../x.pdf"), QStringLiteral(".x.pdf"),
                                   QStringLiteral("/etc/x"), QString(), QStringLiteral("a//b"),
                                   QStringLiteral("x") + QChar(0) + QStringLiteral(".pdf"), QString(256, u'x'),
                                   QStringLiteral("a/b/c/d/e/f/g/h/i/j")};
    for (const QString &refused : refusedNames) {
        // Shortened so that the long name does not flood the test output.
        SCOPED_TRACE(refused.left(40).toStdString());
        EXPECT_FALSE(fileInsideFolder(QStringLiteral("/out"), refused).ok());
    }
    // A slash at the end of the folder is not doubled in the result.
    EXPECT_EQ(fileInsideFolder(QStringLiteral("/out/"), QStringLiteral("2024/Invoice 1.pdf")).value(),
              QStringLiteral("/out/2024/Invoice 1.pdf"));
    // 250 bytes are more than fileNameComponent would leave, but still within what the join
    // accepts.
    EXPECT_EQ(fileInsideFolder(QStringLiteral("/out"), QString(250, u'x')).value(), QStringLiteral("/out/") + QString(250, u'x'));
}

} // namespace
} // namespace kelvara
