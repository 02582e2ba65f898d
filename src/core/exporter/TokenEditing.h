#pragma once

#include "core/model/TemplateText.h"
#include "core/exporter/TemplateTokens.h"
#include "core/foundation/types/ValueTransformers.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// One entry of a token's option menu: the stored option id and its title,
// the sample value shown as that option gives it ("Year: 2026").
struct TokenOption
{
    QString id;
    QString title;
};

// What the samples of tokens read of the current library: its currency
// (the title of the normalised amount) and its reference counter.
struct TokenSampleContext
{
    QString currency = QStringLiteral("EUR");
    qint64 counter = 0;
};

// The sample object of previews and menu titles (today, 119.00 gross,
// "EUR", three tags, the localised field names ...).
TemplateObject tokenSampleObject(const TokenSampleContext &context = {});

// The options of a token kind in menu order; none for the plain token and
// the tags.
QList<TokenOption> tokenOptions(const QString &className, const TokenSampleContext &context = {});
// Whether a token of this kind has an option menu (two options or more).
bool tokenHasMenu(const MVToken &token);
// How a token shows in a field: its title, followed by its option's title
// in parentheses when it uses an option other than the first.
QString tokenDisplayString(const MVToken &token, const TokenSampleContext &context = {});
// The token's text for the sample object, else its description.
QString tokenSampleString(const MVToken &token, const TokenSampleContext &context = {});
// "<#title key=key>".
QString tokenDescription(const MVToken &token);

// Previews of a stored template for the settings screens: the template
// expanded for the sample object (texts as typed, tokens as their sample
// text), and the file name an export would make of it ("a/b.pdf").
class MVTokenTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
    // The pieces joined without separator.
    static QString applyFormat(const QVariantList &pieces);
};

class MVTokenFilePathTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// Registers both previews under their names.
void registerTokenTransformers();

} // namespace kelvara
