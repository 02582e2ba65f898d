#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kelvara {

// The texts that connect an AI client to the local assistant endpoint: a
// prompt, a command line, four JSON configuration blocks and the bare URL
// and header. Plain concatenation: the URL and token go in unescaped, and
// no text ends with a line feed. Only the prompt follows read-write access.
namespace McpSetupSnippets {

enum class SetupVariant { prompt, claudeCode, cursor, vsCode, windsurf, claudeDesktop, manual };

// In the order of the picker.
const std::vector<SetupVariant> &allVariants();
QString rawValue(SetupVariant variant);
// Exactly the seven raw values; nothing for any other text.
std::optional<SetupVariant> fromRawValue(const QString &raw);
// The client's own name; the prompt and manual variants are localised.
QString title(SetupVariant variant);

QString snippet(SetupVariant variant, const QString &endpoint, const QString &token, bool readWrite);

} // namespace McpSetupSnippets

} // namespace kelvara
