#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The names of recognition languages: the identifiers the settings store
// and show ("en-US", "de-DE", "zh-Hans": BCP 47 language tags) and the names
// of Tesseract's recognition data ("eng", "deu", "chi_sim").
//
// One table pairs the two for the common languages; an identifier matches
// an entry by its whole tag (letter case and "_" or "-" aside), else by its
// language alone ("de-CH" reads German). A data name outside the table
// stands for itself in both directions, so every installed language can be
// chosen and read back.
//
// Pure; any thread.

// The data name for an identifier: the table's, or the identifier itself
// when it is written like a data name (lower-case letters, digits and "_",
// at least three characters); nothing for anything else.
std::optional<QString> tesseractLanguageForIdentifier(const QString &identifier);

// The identifier for a data name: the table's, or the name itself.
QString identifierForTesseractLanguage(const QString &language);

} // namespace kelvara
