/*
 * Compares the setup text for each client variant with a golden file named after the variant's raw
 * value. The endpoint and token are constants because they appear in the stored texts, so changing
 * either means changing the files as well.
 */
#include "core/settings/McpSetupSnippets.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using McpSetupSnippets::SetupVariant;

const QString kEndpoint = QStringLiteral("http://127.0.0.1:28282/mcp");
const QString kToken = QStringLiteral("0123456789abcdefghjkmnpqrt");

QString golden(const QString &name)
{
    // The directory is a macro that must expand to a string literal, as it is joined with "/" at
    // compile time.
    QFile file(QStringLiteral(KELVARA_SNIPPETS_DIR "/") + name + QStringLiteral(".txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST(McpSetupSnippets, EveryVariantGivesItsGoldenText)
{
    for (SetupVariant variant : McpSetupSnippets::allVariants()) {
        const QString raw = McpSetupSnippets::rawValue(variant);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(McpSetupSnippets::fromRawValue(raw), variant);
        EXPECT_EQ(McpSetupSnippets::snippet(variant, kEndpoint, kToken, false), golden(raw));
        // Only the prompt follows read-write access.
        const QString readWrite = McpSetupSnippets::snippet(variant, kEndpoint, kToken, true);
        EXPECT_EQ(readWrite, golden(variant == SetupVariant::prompt ? QStringLiteral("prompt-read-write") : raw));
    }
    // Raw values are matched with case, so a capital letter finds nothing.
    EXPECT_EQ(McpSetupSnippets::fromRawValue(QStringLiteral("Cursor")), std::nullopt);
    EXPECT_EQ(McpSetupSnippets::title(SetupVariant::vsCode), QStringLiteral("VS Code"));
}

TEST(McpSetupSnippets, AnEmptyTokenLeavesTheBearerWordBeforeTheQuote)
{
    for (SetupVariant variant : {SetupVariant::cursor, SetupVariant::vsCode, SetupVariant::windsurf,
                                 SetupVariant::claudeDesktop, SetupVariant::claudeCode}) {
        SCOPED_TRACE(McpSetupSnippets::rawValue(variant).toStdString());
        // The space after the word stays when the token is empty. The prompt is not in this list.
        EXPECT_TRUE(McpSetupSnippets::snippet(variant, kEndpoint, QString(), false).contains(QStringLiteral("Bearer \"")));
    }
}

} // namespace
} // namespace kelvara
