/*
 * Captures a page's annotations, text presence and rotation once, while the record is fresh; even
 * a null page ends that. Call syncTextRotation() again after either rotation it adds up changes.
 */
#include "core/pdf/SmartPDFPageMeta.h"

#include "core/foundation/types/Identifiers.h"

namespace kelvara {

SmartPDFPageMeta::SmartPDFPageMeta() : m_id(uuid()) {}

void SmartPDFPageMeta::adoptOriginal(const std::shared_ptr<SmartPDFPage> &page)
{
    if (fresh && page) {
        originalPage = page;
        originalAnnotations = page->annotations();
        originalPageHasText = !page->string().trimmed().isEmpty();
        originalPageRotation = page->rotation();
    }
    fresh = false;
}

void SmartPDFPageMeta::syncTextRotation()
{
    textRotation = originalPageRotation + rotation;
}

} // namespace kelvara
