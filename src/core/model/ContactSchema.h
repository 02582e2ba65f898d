#pragma once

#include "BaseSchema.h"

namespace kelvara {

// A sender or recipient of documents.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class ContactSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(ContactSchema, BaseSchema)
};

} // namespace kelvara
