#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// A kind of non-financial document; the built-in one has the uid
// kDocumentKindDocumentUid and the name "document".
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class DocumentTypeSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(DocumentTypeSchema, BaseSchema)
};

} // namespace kelvara
