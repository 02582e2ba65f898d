#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// The library-wide settings: one shared record with the uid kSharedSettingsUid.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class SettingsSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(SettingsSchema, BaseSchema)

protected:
    // The insert defaults of this class after those of BaseSchema.
    void awakeFromInsert() override;
};

} // namespace kelvara
