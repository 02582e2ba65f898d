#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// The settings of one device for one library; its uid is the device id.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class LocalSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(LocalSchema, BaseSchema)

protected:
    // The insert defaults of this class after those of BaseSchema.
    void awakeFromInsert() override;
};

} // namespace kelvara
