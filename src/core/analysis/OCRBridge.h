#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QFuture>

#include <functional>

namespace kelvara {

// The bridge's own errors, domain "OCRBridgeError".
enum class OCRBridgeError {
    invalidImage,   // the bytes are no image
    encodingFailed, // the page has no JSON form
    timedOut,       // no outcome within the recogniser's time-out
};
Error ocrBridgeError(OCRBridgeError code);

// Serves the web application's OCR request: the bytes of an image file in,
// the recognised page as compact found-content JSON (UTF-8) out.
//
// Each request makes its own recogniser with initial values ("en-US",
// accurate, no correction, no detection). Its errors ("mxVisionOCR",
// "tesseract") are passed on; the bridge adds invalidImage (before any
// recognition starts), encodingFailed, and timedOut when no outcome comes
// within the recogniser's 240 s (the recognition is then stopped).
//
// The page's size is the image's in points: its pixels at the resolution the
// file states, or at 72 dots per inch when it states none.
//
// Stateless; callable from any thread. The future is fulfilled from a
// worker of Qt's global thread pool, which waits for the recognition.
namespace OCRBridge {

// `clock` (milliseconds) measures the time-out; a steady clock when empty.
QFuture<Result<QByteArray>> recognize(const QByteArray &imageData, std::function<qint64()> clock = {});

} // namespace OCRBridge

} // namespace kelvara
