#pragma once

#include "core/importer/ImportModuleServices.h"
#include "core/importer/ImportOperationServices.h"

#include <memory>

namespace kelvara {

// The import module's `makeOperation`: for each request the real import
// operation (MVImportOperation) with `services` and the request's fields.
// Any thread.
decltype(ImportModuleServices::makeOperation)
importOperationFactory(std::shared_ptr<const ImportOperationServices> services);

} // namespace kelvara
