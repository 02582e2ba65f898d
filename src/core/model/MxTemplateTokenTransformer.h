#pragma once

#include "core/foundation/types/ValueTransformers.h"

namespace kelvara {

// Between a template's stored text (TemplateText.h) and the pieces a token
// field shows: forward the object read from a text (absent for anything else
// and for text that does not read), back the stored text of the pieces
// (always a text, empty for nothing). Token fields bound to a stored
// template find it by name. Keeps no state: thread-safe.
class MxTemplateTokenTransformer : public ValueTransformer
{
public:
    static constexpr const char *kName = "MxTemplateTokenTransformer";

    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

} // namespace kelvara
