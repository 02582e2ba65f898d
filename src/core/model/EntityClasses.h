#pragma once

// Every record class of the schema.
#include "core/model/BaseSchema.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTypeSchema.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"
#include "core/model/SourceSchema.h"
#include "core/model/TagSchema.h"
