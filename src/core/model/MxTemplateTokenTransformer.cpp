/*
 * Wraps the template text functions for QVariant: a value that is not a string, or text that
 * cannot be read, becomes an invalid QVariant.
 */
#include "core/model/MxTemplateTokenTransformer.h"

#include "core/model/TemplateText.h"

namespace kelvara {

QVariant MxTemplateTokenTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return {};
    return mxKelvaraDataUnserialize(value.toString()).value_or(QVariant());
}

QVariant MxTemplateTokenTransformer::reverseTransformedValue(const QVariant &value) const
{
    return mxKelvaraDataSerialize(value);
}

} // namespace kelvara
