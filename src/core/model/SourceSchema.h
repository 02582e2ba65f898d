#pragma once

#include "core/model/BaseSchema.h"

namespace kelvara {

// A watched folder of one device.
//
// Attributes, typed accessors and class operations come from Schema.def
// (KELVARA_ENTITY_CLASS_BODY); threading as Record.
class SourceSchema : public BaseSchema
{
    KELVARA_ENTITY_CLASS_BODY(SourceSchema, BaseSchema)

protected:
    // The insert defaults of this class after those of BaseSchema.
    void awakeFromInsert() override;
};

} // namespace kelvara
