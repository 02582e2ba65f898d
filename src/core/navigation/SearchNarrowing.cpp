#include "core/navigation/SearchNarrowing.h"

#include "core/model/TextFolding.h"
#include "core/navigation/SearchToken.h"

#include <QStringList>

#include <optional>

namespace kelvara {

namespace {

// The folded words of a search made of plain words only; nothing when one
// of its terms is anything else.
std::optional<QStringList> plainWords(const QString &query)
{
    const Result<QStringList> terms = searchTerms(query);
    if (!terms)
        return std::nullopt;
    QStringList words;
    for (const QString &term : terms.value()) {
        const std::optional<SearchToken> token = SearchToken::parse(term);
        if (!token || token->value != term || token->domain || token->isNegated || token->isPhrase
            || token->comparison || token->sign || term.contains(u'"'))
            return std::nullopt;
        for (const QChar c : term) {
            if (c.isDigit())
                return std::nullopt;
        }
        if (parseSearchAmount(term))
            return std::nullopt;
        const QString folded = foldText(term);
        if (folded.isEmpty())
            return std::nullopt; // matches nothing: no narrower search contains its documents
        words.append(folded);
    }
    return words;
}

} // namespace

bool searchNarrows(const QString &before, const QString &after)
{
    const std::optional<QStringList> wider = plainWords(before);
    const std::optional<QStringList> narrower = wider ? plainWords(after) : std::nullopt;
    if (!narrower || narrower->size() < wider->size())
        return false;
    for (qsizetype i = 0; i < wider->size(); ++i) {
        if (!narrower->at(i).contains(wider->at(i)))
            return false;
    }
    return true;
}

} // namespace kelvara
