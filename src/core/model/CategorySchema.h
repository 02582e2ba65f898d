#pragma once

#include "BaseSchema.h"

namespace kelvara {

// A category of documents; its title is the category's name.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class CategorySchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(CategorySchema, BaseSchema)
};

} // namespace kelvara
