/*
 * Opens libtesseract with dlopen and looks up each C function by name, so the program links
 * without it. The shared object is built once: the constructor sets the OpenMP limit, opens the
 * library and resolves the symbols. A failure at either of the last two steps leaves a text in
 * m_loadError, and isLoaded() judges by that text alone. The language list and the text helper
 * then work through the resolved pointers, so the list checks isLoaded() before it calls one.
 */
#include "core/analysis/TesseractLibrary.h"

#include <QtGlobal>

#include <dlfcn.h>

#include <memory>

namespace kelvara {

namespace {

// The soname carries the major version: the typed pointers come from the header, so library and
// header must agree on the interface.
constexpr const char *kTesseractSoname = "libtesseract.so.5";

QString tesseractLoadErrorText()
{
    // dlerror() returns the latest loader error and clears it, so it is read once. The fallback
    // text matters: an empty m_loadError would make isLoaded() true after a failed dlopen.
    const char *error = dlerror();
    return error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
}

// Sets `function` to the library's symbol `name`; the first missing one is
// named in `error`.
template<typename Function>
void resolveTesseractSymbol(void *handle, const char *name, Function &function, QString &error)
{
    // The pointer type is deduced from the member passed in, which the header declares, so dlsym's
    // untyped address gets the right signature. A missing symbol leaves the member null.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    // Later misses do not overwrite the first: with two symbols absent, the message names the one
    // looked up earlier.
    if (!function && error.isEmpty())
        error = QStringLiteral("%1 lacks %2").arg(QLatin1String(kTesseractSoname), QLatin1String(name));
}

} // namespace

// The initialisation of a function's static is thread-safe in C++: threads that arrive during the
// first call wait until the library is loaded.
const TesseractLibrary &TesseractLibrary::shared()
{
    // Never destroyed: engines made from it may outlive every static object.
    static const TesseractLibrary *library = new TesseractLibrary();
    return *library;
}

TesseractLibrary::TesseractLibrary()
{
    // Effective only where libgomp is not loaded yet (see the header).
    qputenv("OMP_THREAD_LIMIT", "1");
    // RTLD_NOW binds all functions at once, so an unresolved dependency fails here and not in the
    // middle of a recognition. RTLD_LOCAL keeps the library's symbols out of later lookups by
    // other libraries, so they are reached through this handle.
    m_handle = dlopen(kTesseractSoname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_loadError = tesseractLoadErrorText();
        return;
    }
    if (!resolveAll()) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

// Tries every symbol even after a miss and succeeds only if m_loadError, empty on entry, is still
// empty. A new function needs both its member in the header and a line here.
bool TesseractLibrary::resolveAll()
{
    QString &e = m_loadError;
    void *h = m_handle;
    resolveTesseractSymbol(h, "TessBaseAPICreate", baseApiCreate, e);
    resolveTesseractSymbol(h, "TessBaseAPIDelete", baseApiDelete, e);
    resolveTesseractSymbol(h, "TessBaseAPIInit4", baseApiInit, e);
    resolveTesseractSymbol(h, "TessBaseAPIEnd", baseApiEnd, e);
    resolveTesseractSymbol(h, "TessBaseAPIClear", baseApiClear, e);
    resolveTesseractSymbol(h, "TessBaseAPISetVariable", baseApiSetVariable, e);
    resolveTesseractSymbol(h, "TessBaseAPIGetAvailableLanguagesAsVector", baseApiAvailableLanguages, e);
    resolveTesseractSymbol(h, "TessBaseAPISetPageSegMode", baseApiSetPageSegMode, e);
    resolveTesseractSymbol(h, "TessBaseAPISetImage", baseApiSetImage, e);
    resolveTesseractSymbol(h, "TessBaseAPISetSourceResolution", baseApiSetSourceResolution, e);
    resolveTesseractSymbol(h, "TessBaseAPIRecognize", baseApiRecognize, e);
    resolveTesseractSymbol(h, "TessBaseAPIGetIterator", baseApiGetIterator, e);
    resolveTesseractSymbol(h, "TessResultIteratorDelete", resultIteratorDelete, e);
    resolveTesseractSymbol(h, "TessResultIteratorNext", resultIteratorNext, e);
    resolveTesseractSymbol(h, "TessResultIteratorGetUTF8Text", resultIteratorText, e);
    resolveTesseractSymbol(h, "TessResultIteratorConfidence", resultIteratorConfidence, e);
    resolveTesseractSymbol(h, "TessResultIteratorGetPageIteratorConst", resultIteratorPageIterator, e);
    resolveTesseractSymbol(h, "TessPageIteratorBoundingBox", pageIteratorBoundingBox, e);
    resolveTesseractSymbol(h, "TessPageIteratorIsAtBeginningOf", pageIteratorIsAtBeginningOf, e);
    resolveTesseractSymbol(h, "TessBaseAPIAnalyseLayout", baseApiAnalyseLayout, e);
    resolveTesseractSymbol(h, "TessPageIteratorNext", pageIteratorNext, e);
    resolveTesseractSymbol(h, "TessPageIteratorDelete", pageIteratorDelete, e);
    resolveTesseractSymbol(h, "TessPageIteratorOrientation", pageIteratorOrientation, e);
    resolveTesseractSymbol(h, "TessMonitorCreate", monitorCreate, e);
    resolveTesseractSymbol(h, "TessMonitorDelete", monitorDelete, e);
    resolveTesseractSymbol(h, "TessMonitorSetCancelFunc", monitorSetCancelFunc, e);
    resolveTesseractSymbol(h, "TessMonitorSetCancelThis", monitorSetCancelThis, e);
    resolveTesseractSymbol(h, "TessMonitorGetCancelThis", monitorGetCancelThis, e);
    resolveTesseractSymbol(h, "TessMonitorSetProgressFunc", monitorSetProgressFunc, e);
    resolveTesseractSymbol(h, "TessMonitorGetProgress", monitorGetProgress, e);
    resolveTesseractSymbol(h, "TessDeleteText", deleteText, e);
    resolveTesseractSymbol(h, "TessDeleteTextArray", deleteTextArray, e);
    // Found through libtesseract's own dependencies; missing in a build
    // without OpenMP.
    m_setOpenMPMaxActiveLevels = reinterpret_cast<void (*)(int)>(dlsym(h, "omp_set_max_active_levels"));
    return e.isEmpty();
}

void TesseractLibrary::keepOpenMPOnCallingThread() const
{
    if (m_setOpenMPMaxActiveLevels)
        m_setOpenMPMaxActiveLevels(0);
}

QString TesseractLibrary::takeText(char *text) const
{
    if (!text)
        return {};
    // Copied before the buffer is freed, and freed by Tesseract's own function because Tesseract
    // allocated it. The pointer is dead for the caller afterwards.
    QString result = QString::fromUtf8(text);
    deleteText(text);
    return result;
}

QStringList TesseractLibrary::installedLanguages() const
{
    QString ignored;
    return installedLanguages(ignored);
}

// Asks a temporary engine of its own, so no engine in use is disturbed. `error` is written only
// when the list comes back empty.
QStringList TesseractLibrary::installedLanguages(QString &error) const
{
    if (!isLoaded()) {
        error = m_loadError;
        return {};
    }
    const auto deleter = [this](TessBaseAPI *api) {
        baseApiEnd(api);
        baseApiDelete(api);
    };
    const std::unique_ptr<TessBaseAPI, decltype(deleter)> api(baseApiCreate(), deleter);
    // Even when English is missing, the failed start has found the data
    // folder, which is all the list needs.
    (void)baseApiInit(api.get(), nullptr, "eng", tesseract::OEM_DEFAULT, nullptr, 0, nullptr, nullptr, 0, 0);
    char **names = baseApiAvailableLanguages(api.get());
    QStringList languages;
    // The array ends with a null pointer. For example "osd", "eng", "deu" becomes "deu", "eng"
    // after the filter and the sort; "osd" alone gives an empty list and the error.
    for (char **name = names; name && *name; ++name) {
        // Orientation and equation data are no recognition languages.
        const QString language = QString::fromUtf8(*name);
        if (language != u"osd" && language != u"equ")
            languages.append(language);
    }
    if (names)
        deleteTextArray(names);
    languages.sort();
    if (languages.isEmpty())
        error = QStringLiteral("no Tesseract recognition data is installed");
    return languages;
}

} // namespace kelvara
