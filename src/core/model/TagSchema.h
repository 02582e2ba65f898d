#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// A tag of documents; its title is the tag's name.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class TagSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(TagSchema, BaseSchema)
};

} // namespace kelvara
