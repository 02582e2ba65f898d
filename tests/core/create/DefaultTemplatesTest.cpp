#include "core/create/DefaultTemplates.h"

#include "core/model/TemplateText.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

QVariant token(const char *className, const char *title, const char *key, std::optional<QString> option = {})
{
    return QVariant::fromValue(
        MVToken{QString::fromLatin1(className), QString::fromLatin1(title), QString::fromLatin1(key), option});
}

MVToken tokenAt(const QVariantList &pieces, qsizetype index)
{
    EXPECT_LT(index, pieces.size());
    return index < pieces.size() ? pieces[index].value<MVToken>() : MVToken{};
}

TEST(TemplateText, DefaultTemplatesReadBackAsTheirPieces)
{
    const struct {
        const char *name;
        QString text;
        QVariantList pieces;
    } cases[] = {
        {"export", defaultTemplateExport(),
         {token("MVTokenDate", "Date", "date", QStringLiteral("iso")), QStringLiteral("-"),
          token("MVToken", "Contact", "contact"), QStringLiteral("-"),
          token("MVTokenUID", "Unique ID", "uid", QStringLiteral("short"))}},
        {"top left", defaultTemplatePDFTopLeft(), {token("MVToken", "Reference", "name")}},
        {"top right", defaultTemplatePDFTopRight(), {token("MVTokenDate", "Date", "date", QStringLiteral("iso"))}},
        {"bottom left", defaultTemplatePDFBottomLeft(), {token("MVToken", "Title", "title")}},
        {"bottom right", defaultTemplatePDFBottomRight(), {token("MVTokenAmount", "Amount", "gross")}},
        {"bank reason", defaultTemplateBankReason(), {token("MVToken", "Title", "title")}},
        {"reference", defaultTemplateReference(), {token("MVTokenCounter", "Counter", "counter")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.text.contains(u'=') || c.text.contains(u'-') || c.text.contains(u'_')
                     || c.text.contains(u'\n'));
        const std::optional<QVariant> read = mxKelvaraDataUnserialize(c.text);
        ASSERT_TRUE(read.has_value());
        const QVariantList pieces = read->toList();
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (c.pieces[i].typeId() == QMetaType::QString)
                EXPECT_EQ(pieces[i], c.pieces[i]);
            else
                EXPECT_EQ(tokenAt(pieces, i), c.pieces[i].value<MVToken>());
        }
    }
}

} // namespace
} // namespace kelvara
