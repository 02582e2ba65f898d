/*
 * Turns the import module's request into a ready MVImportOperation: the returned closure keeps the
 * shared services alive, makes the operation for the given library, and copies the request's
 * fields onto it before handing it out.
 */
#include "core/importer/ImportOperationFactory.h"

#include "core/importer/MVImportOperation.h"

namespace kelvara {

decltype(ImportModuleServices::makeOperation)
importOperationFactory(std::shared_ptr<const ImportOperationServices> services)
{
    return [services = std::move(services)](const std::shared_ptr<Library> &library,
                                            const ImportRequest &request) -> std::shared_ptr<MxAsyncOperation> {
        Result<std::shared_ptr<MVImportOperation>> made = MVImportOperation::make(library, services);
        // The error of a failed make ends here; MVImport::queueOperation() logs the null result
        // and queues nothing.
        if (!made)
            return nullptr;
        const std::shared_ptr<MVImportOperation> operation = made.value();
        operation->setName(request.name);
        operation->importSession = request.session;
        operation->url = request.url;
        operation->importData = request.importData;
        operation->importUTI = request.importUTI;
        operation->objectUID = request.objectUID;
        operation->sourceURLString = request.sourceURLString;
        operation->suggestedTitle = request.suggestedTitle;
        return operation;
    };
}

} // namespace kelvara
