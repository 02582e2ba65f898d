#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// One receipt, invoice or other document of a library.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class DocumentSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(DocumentSchema, BaseSchema)

protected:
    // The insert defaults of this class after those of BaseSchema.
    void awakeFromInsert() override;
};

} // namespace kelvara
