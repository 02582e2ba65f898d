#include "app/inbound/ImportModuleFactory.h"

#include "core/importer/ImportOperationServices.h"
#include "core/importer/LibraryImportRecognition.h"
#include "core/importer/SyncFolderWait.h"
#include "core/library/Library.h"
#include "core/storage/UbiquityService.h"
#include "core/importer/MVImport.h"
#include "core/importer/ImportOperationFactory.h"
#include "core/model/MVExchangeRate.h"
#include "core/pdf/web2pdf/mxWebToPDF.h"

#include <QCoreApplication>

namespace kelvara {

namespace {

// HTML of an import (a file's bytes, a web page) as PDF, on the import's thread.
std::optional<QByteArray> renderHTMLToPDF(const HtmlSource &source)
{
    if (const auto *url = std::get_if<QUrl>(&source))
        return mxWebToPDF::run(mxWebToPDFSource::url(*url));
    if (const auto *text = std::get_if<QString>(&source))
        return mxWebToPDF::run(mxWebToPDFSource::string(*text));
    return mxWebToPDF::run(mxWebToPDFSource::data(std::get<QByteArray>(source)));
}

// A mail's body as PDF: no page script and nothing loaded from elsewhere,
// so a mail can neither run code nor tell its sender that it was opened;
// its inline images come from its own resources.
std::optional<QByteArray> renderMailHTMLToPDF(const QByteArray &html, const HTMLResources &resources)
{
    mxWebToPDFOptions options;
    options.allowScripts = false;
    options.allowRemoteContent = false;
    return mxWebToPDF::run(mxWebToPDFSource::data(html, resources), options);
}

} // namespace

std::unique_ptr<LibraryImportModule> makeImportModule(Library &library, const ImportModuleHooks &hooks)
{
    ImportModuleServices services;
    // One set for every operation of the library: they share its web client.
    auto questionedServices = std::make_shared<ImportOperationServices>();
    questionedServices->questions = hooks.questions;
    questionedServices->renderHTMLToPDF = renderHTMLToPDF;
    questionedServices->renderMailHTMLToPDF = renderMailHTMLToPDF;
    questionedServices->recognition = std::make_shared<LibraryImportRecognition>(LibraryImportRecognition::Options(
        QCoreApplication::applicationName() + QLatin1Char('/') + QCoreApplication::applicationVersion()));
    // Files of a sync folder are waited for; the wait ends when the library
    // closes (the module, and with it these services, lives no longer than
    // the library).
    questionedServices->ensureFileIsDownloaded = [&library](const QString &path) -> Result<void> {
        const std::shared_ptr<UbiquityService> service = UbiquityService::current();
        if (!service)
            return {};
        SyncFolderWait wait;
        wait.isCancelled = [&library] { return library.isClosing(); };
        return wait.ensureFileIsDownloaded(*service, path);
    };
    const std::shared_ptr<const ImportOperationServices> operationServices = std::move(questionedServices);
    services.operationServices = operationServices;
    services.makeOperation = importOperationFactory(operationServices);
    services.updateExchangeRate = [](DocumentSchema &document) {
        MVExchangeRate::shared().asyncUpdateExchangeRateForDocument(document);
    };
    services.deliverNotification = hooks.deliverNotification;
    services.openLibrary = hooks.openLibrary;
    services.showImportErrors = hooks.showImportErrors;
    services.offerToWatchFolder = hooks.offerToWatchFolder;
    return std::make_unique<MVImport>(library, std::move(services));
}

} // namespace kelvara
