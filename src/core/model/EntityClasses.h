#pragma once

// Every record class of the schema.
#include "BaseSchema.h"
#include "CategorySchema.h"
#include "ContactSchema.h"
#include "DocumentSchema.h"
#include "DocumentTypeSchema.h"
#include "LocalSchema.h"
#include "SettingsSchema.h"
#include "SourceSchema.h"
#include "TagSchema.h"
