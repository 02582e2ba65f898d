#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// A sender or recipient of documents.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class ContactSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(ContactSchema, BaseSchema)

public:
    // After the flags of BaseSchema: drops the contact's cached title and clears
    // `contact` in every document of the context that names it (soft-deleted
    // documents too), for either value. Restoring does not restore them.
    // Defined in DocumentLinks.cpp.
    void setMxIsDeleted(bool deleted) override;
};

} // namespace kelvara
