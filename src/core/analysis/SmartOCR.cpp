/*
 * Copies the delegate's answers onto a new recogniser, then runs it on the image; both overloads
 * end in the one taking only the image.
 */
#include "core/analysis/SmartOCR.h"

#include "core/analysis/mxVisionOCR.h"

namespace kelvara {

std::optional<SmartFoundPage> SmartOCR::recognize(const QImage &image, std::weak_ptr<SmartOCRDelegate> delegate)
{
    // The delegate stays set after this call, so a later recognize(image) asks it as well.
    m_delegate = std::move(delegate);
    return recognize(image);
}

std::optional<SmartFoundPage> SmartOCR::recognize(const QImage &image)
{
    const std::shared_ptr<mxVisionOCR> ocr = mxVisionOCR::create();
    // Asked one member at a time, each only while the delegate is still there.
    if (const std::shared_ptr<SmartOCRDelegate> delegate = m_delegate.lock()) {
        if (std::optional<QString> language = delegate->language())
            ocr->setLanguage(std::move(language));
    }
    if (const std::shared_ptr<SmartOCRDelegate> delegate = m_delegate.lock()) {
        // An answer of false is still an answer and selects the fast level; only an empty optional
        // leaves the level alone.
        if (const std::optional<bool> best = delegate->shouldPerformBest())
            ocr->setRecognitionLevel(*best ? mxVisionOCR::RecognitionLevel::accurate : mxVisionOCR::RecognitionLevel::fast);
    }
    if (const std::shared_ptr<SmartOCRDelegate> delegate = m_delegate.lock()) {
        if (const std::optional<bool> correction = delegate->shouldPerformLanguageCorrection())
            ocr->setUsesLanguageCorrection(*correction);
    }
    if (const std::shared_ptr<SmartOCRDelegate> delegate = m_delegate.lock()) {
        if (const std::optional<bool> detect = delegate->shouldAutomaticallyDetectLanguage())
            ocr->setAutomaticallyDetectsLanguage(*detect);
    }
    // No lock on the delegate is held by now, so this function does not keep it alive during the
    // long recognition.
    return ocr->perform(image);
}

} // namespace kelvara
