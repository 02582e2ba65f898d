#pragma once

#include <QString>
#include <QStringList>

#include <tesseract/capi.h>

namespace kelvara {

// libtesseract, loaded at run time on first use instead of being linked, so
// that a system without it still runs (recognition then fails with the
// loader's error).
//
// OpenMP: libtesseract's recognisers open OpenMP parallel regions.
// Recognitions here already run in parallel, one page per core; OpenMP
// threads inside each of them would oversubscribe the cores and can slow a
// batch a hundredfold. libgomp reads OMP_THREAD_LIMIT once, when it is
// loaded, so the environment gets OMP_THREAD_LIMIT=1 before libtesseract
// loads. That alone is not enough where libgomp is in the process already
// (Debian's QtCore brings it in through libb2), so every thread that
// recognises also calls keepOpenMPOnCallingThread(), which makes OpenMP run
// the parallel regions that thread opens on the thread itself.
//
// The members are the functions of Tesseract's C interface, typed by its
// header; all of them are set when isLoaded().
//
// Thread-safe: shared() loads once, and the object is immutable afterwards.
class TesseractLibrary
{
public:
    // The library of the process, loaded on the first call.
    static const TesseractLibrary &shared();

    bool isLoaded() const { return m_loadError.isEmpty(); }
    // Why the library could not be loaded; empty when it was.
    const QString &loadError() const { return m_loadError; }
    // Turns OpenMP's parallel regions opened by the calling thread into
    // plain code on that thread (OpenMP's nesting limit set to 0 for it).
    void keepOpenMPOnCallingThread() const;

    // The tessdata names of the installed recognition languages (without the
    // orientation data "osd" and the equation data "equ"), sorted; empty when none can be found. The
    // second form tells why when it finds none.
    QStringList installedLanguages() const;
    QStringList installedLanguages(QString &error) const;

    // Copies a text Tesseract made into a QString and frees it.
    QString takeText(char *text) const;

    decltype(&TessBaseAPICreate) baseApiCreate = nullptr;
    decltype(&TessBaseAPIDelete) baseApiDelete = nullptr;
    decltype(&TessBaseAPIInit4) baseApiInit = nullptr;
    decltype(&TessBaseAPIEnd) baseApiEnd = nullptr;
    decltype(&TessBaseAPIClear) baseApiClear = nullptr;
    decltype(&TessBaseAPISetVariable) baseApiSetVariable = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) baseApiAvailableLanguages = nullptr;
    decltype(&TessBaseAPISetPageSegMode) baseApiSetPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) baseApiSetImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) baseApiSetSourceResolution = nullptr;
    decltype(&TessBaseAPIRecognize) baseApiRecognize = nullptr;
    decltype(&TessBaseAPIGetIterator) baseApiGetIterator = nullptr;
    decltype(&TessResultIteratorDelete) resultIteratorDelete = nullptr;
    decltype(&TessResultIteratorNext) resultIteratorNext = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) resultIteratorText = nullptr;
    decltype(&TessResultIteratorConfidence) resultIteratorConfidence = nullptr;
    decltype(&TessResultIteratorGetPageIteratorConst) resultIteratorPageIterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) pageIteratorBoundingBox = nullptr;
    decltype(&TessPageIteratorIsAtBeginningOf) pageIteratorIsAtBeginningOf = nullptr;
    decltype(&TessBaseAPIAnalyseLayout) baseApiAnalyseLayout = nullptr;
    decltype(&TessPageIteratorNext) pageIteratorNext = nullptr;
    decltype(&TessPageIteratorDelete) pageIteratorDelete = nullptr;
    decltype(&TessPageIteratorOrientation) pageIteratorOrientation = nullptr;
    decltype(&TessMonitorCreate) monitorCreate = nullptr;
    decltype(&TessMonitorDelete) monitorDelete = nullptr;
    decltype(&TessMonitorSetCancelFunc) monitorSetCancelFunc = nullptr;
    decltype(&TessMonitorSetCancelThis) monitorSetCancelThis = nullptr;
    decltype(&TessMonitorGetCancelThis) monitorGetCancelThis = nullptr;
    decltype(&TessMonitorSetProgressFunc) monitorSetProgressFunc = nullptr;
    decltype(&TessMonitorGetProgress) monitorGetProgress = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessDeleteTextArray) deleteTextArray = nullptr;

private:
    TesseractLibrary();
    Q_DISABLE_COPY_MOVE(TesseractLibrary)

    bool resolveAll();

    void *m_handle = nullptr;
    QString m_loadError;
    void (*m_setOpenMPMaxActiveLevels)(int) = nullptr; // libgomp's, when there

};

} // namespace kelvara
