/*
 * Checks how template tokens are shown, edited, copied and previewed. The field holds a list of
 * plain texts and tokens; a choice in a token's menu changes that token's option and reaches the
 * binding as one serialised string, which the tests parse back and compare with the field. Copy
 * and paste move the same pieces through a clipboard format of their own. The transformers at the
 * end turn stored text into a sample path or a sample text.
 */
#include "core/exporter/TokenEditing.h"
#include "gui/ui/TokenField.h"
#include "support/TestImages.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

MVToken dateToken(std::optional<QString> option)
{
    return MVToken{u"MVTokenDate"_s, u"Date"_s, u"date"_s, std::move(option)};
}

TEST(TokenField, DisplayTextsNameOnlyOptionsOtherThanTheFirst)
{
    const QString year = QString::number(QDate::currentDate().year());
    struct Case
    {
        const char *name;
        MVToken token;
        QString shown;
    };
    // The first option and an option the list doesn't know both show the bare title. The counter's
    // option 4 shows as four zeros, and the plain token ignores the x it carries.
    const Case cases[] = {
        {"first option", dateToken(u"iso"_s), u"Date"_s},
        {"no option", dateToken(std::nullopt), u"Date"_s},
        {"year", dateToken(u"year"_s), u"Date (Year: "_s + year + u")"_s},
        {"unknown option", dateToken(u"fortnight"_s), u"Date"_s},
        {"counter", MVToken{u"MVTokenCounter"_s, u"No"_s, u"counter"_s, u"4"_s}, u"No (0000)"_s},
        {"plain token", MVToken{u"MVToken"_s, u"Title"_s, u"title"_s, u"x"_s}, u"Title"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokenDisplayString(c.token), c.shown);
    }
    EXPECT_EQ(tokenOptions(u"MVTokenDate"_s).size(), 8);
    EXPECT_FALSE(tokenHasMenu(MVToken{u"MVTokenTags"_s, u"Tags"_s, u"tags"_s, {}}));
    EXPECT_FALSE(tokenHasMenu(MVToken{}));
}

TEST(TokenField, MenuTicksTheOptionAndWritesOnceAfterClosing)
{
    TokenField field;
    int writes = 0;
    QString written;
    field.setBinding([&](const QString &stored) {
        ++writes;
        written = stored;
    });
    // The literal takes up positions 0 to 7, so the date token is at 8, the position asked for
    // below.
    field.setObjects({u"Invoice "_s, QVariant::fromValue(dateToken(u"iso"_s))});
    field.resize(320, 30);
    field.show();
    QMenu *menu = field.showMenuForTokenAt(8, field.mapToGlobal(QPoint(60, 20)));
    ASSERT_TRUE(menu);
    const QList<QAction *> items = menu->actions();
    ASSERT_EQ(items.size(), 8);
    EXPECT_TRUE(items.at(0)->isChecked());
    EXPECT_FALSE(items.at(2)->isChecked());
    QDir().mkpath(test::testImagesFolder() + u"/report"_s);
    EXPECT_TRUE(test::writeTestImage(*menu, u"report/TokenFieldMenu"_s));
    items.at(2)->trigger(); // "year"
    menu->close();
    EXPECT_EQ(writes, 0); // not while the menu is up
    // The write waits for the event loop, so the count changes only once events have been
    // processed after the menu closed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, 1);
    const std::optional<QVariant> stored = mxKelvaraDataUnserialize(written);
    ASSERT_TRUE(stored);
    const QVariantList pieces = stored->toList();
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces.at(1).value<MVToken>().option, u"year"_s);
    EXPECT_EQ(field.objects(), pieces);
    EXPECT_TRUE(test::writeTestImage(field, u"report/TokenField"_s));
    // No menu on a token without options, nor on a literal.
    EXPECT_FALSE(field.showMenuForTokenAt(0, QPoint()));
}

TEST(TokenField, CopyAndPasteCarryTextsAndTokensAsStoredText)
{
    const QVariantList pieces{u"Receipt, "_s, QVariant::fromValue(dateToken(u"month"_s)),
                              QVariant::fromValue(MVToken{u"MVTokenUID"_s, u"ID"_s, u"uid"_s, u"short"_s})};
    TokenField from;
    from.setObjects(pieces);
    from.selectAll();
    from.copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(u"MVTokenInfo"_s));
    // The copy offers no plain text, so a target that reads only plain text has nothing to paste.
    EXPECT_FALSE(data->hasText());

    TokenField to;
    to.show();
    to.setFocus();
    QTest::keyClicks(&to, u"a,b "_s); // a comma ends no token
    to.paste();
    // The pasted literal joins the text typed in front of it, which gives three pieces and not
    // four.
    QVariantList expected{u"a,b Receipt, "_s, pieces.at(1), pieces.at(2)};
    EXPECT_EQ(to.objects(), expected);

    // The palette shows titles and has no menus.
    TokenField palette;
    palette.setReadOnlyPalette(true);
    EXPECT_EQ(palette.displayText(dateToken(u"year"_s)), u"Date"_s);
    palette.setObjects({QVariant::fromValue(dateToken(u"year"_s))});
    // Position 0 is the date token itself, which has a menu in an ordinary field; the palette
    // withholds it.
    EXPECT_FALSE(palette.showMenuForTokenAt(0, QPoint()));
}

TEST(TokenField, PreviewsOfStoredTemplates)
{
    const MVTokenFilePathTransformer path;
    const MVTokenTransformer text;
    const auto stored = [](const QVariantList &pieces) { return QVariant(mxKelvaraDataSerialize(pieces)); };
    // The .. step is dropped and not resolved, so a stays in the path, and .pdf is added. Where no
    // usable name is left, the result is a null value.
    EXPECT_EQ(path.transformedValue(stored({u"a/../b"_s})), QVariant(u"a/b.pdf"_s));
    EXPECT_EQ(path.transformedValue(stored({u"./"_s})), QVariant());
    EXPECT_EQ(path.transformedValue(stored({u" "_s})), QVariant());
    EXPECT_EQ(path.transformedValue(QVariant(u"not stored text"_s)), QVariant());
    EXPECT_EQ(text.transformedValue(stored({u"Nr. "_s,
                                            QVariant::fromValue(MVToken{u"MVTokenAmount"_s, u"Gross"_s, u"gross"_s,
                                                                        u"originalFloor"_s})})),
              QVariant(u"Nr. 119"_s));
}

} // namespace
} // namespace kelvara
