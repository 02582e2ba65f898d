#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// A category of documents; its title is the category's name.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class CategorySchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(CategorySchema, BaseSchema)

public:
    // After the flags of BaseSchema: drops the category's cached title and clears
    // `category` in every document of the context that names it (soft-deleted
    // documents too), for either value. Restoring does not restore them.
    // Defined in DocumentLinks.cpp.
    void setMxIsDeleted(bool deleted) override;
};

} // namespace kelvara
