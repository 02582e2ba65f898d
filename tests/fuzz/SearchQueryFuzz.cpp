// Fuzz target: the search language, which reads what users type into the
// search field and what MCP clients send as a query. A query is split into
// terms, parsed and turned into a predicate (without a context: no look-ups),
// which is then described, evaluated against a document and written as the
// SQL of the document list.
#include "core/model/DocumentSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/SearchPredicateBuilder.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

// A document's values as memory holds them.
QVariant valueForKey(const QString &key)
{
    if (key == u"gross" || key == u"amount")
        return QVariant::fromValue(kelvara::Decimal::fromString(QStringLiteral("12.5")).value());
    if (key == u"credit")
        return true;
    if (key == u"content" || key == u"title" || key == u"mxContactTitle")
        return QStringLiteral("Café Müller, Rechnung 2024 net 30");
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString query = QString::fromUtf8(QByteArrayView(data, qsizetype(size)));
    const kelvara::Result<QStringList> terms = kelvara::searchTerms(query);
    if (terms) {
        for (const QString &term : terms.value()) {
            if (const std::optional<kelvara::SearchToken> token = kelvara::SearchToken::parse(term))
                (void)kelvara::parseSearchAmount(token->value);
        }
    }
    const std::optional<kelvara::Predicate> predicate = kelvara::MVDataSearchPredicate::predicateFromSearch(query);
    if (!predicate)
        return 0;
    (void)predicate->description();
    (void)predicate->evaluate(valueForKey);
    // Contact and category terms compare computed titles without a context:
    // SQL refuses those, and writes the rest.
    (void)kelvara::recordCondition(kelvara::DocumentSchema::entityDescription(), *predicate);
    return 0;
}
