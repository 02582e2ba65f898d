#include "core/analysis/PageFeatureParser.h"

#include "core/analysis/JavascriptFeaturesAPI.h"
#include "core/foundation/threading/MainThread.h"
#include "core/pdf/SmartPDFPage.h"

namespace kelvara {

PageFeatureParser::PageFeatureParser(std::chrono::milliseconds limit) : m_limit(limit)
{
    m_worker.setMaxThreadCount(1);
    m_worker.setObjectName(QStringLiteral("PageFeatureParser"));
}

PageFeatureParser::~PageFeatureParser()
{
    m_worker.clear();
    m_worker.waitForDone();
}

void PageFeatureParser::parse(const SmartPDFPage &page, bool preferMDY, Answer answer)
{
    // The copy shares the page's content (read under its source's lock) but
    // none of the fields the caller may change meanwhile.
    std::shared_ptr<SmartPDFPage> copy = page.clone();
    m_worker.start([this, copy = std::move(copy), preferMDY, answer = std::move(answer)]() mutable {
        if (!m_script)
            m_script = std::make_unique<JavascriptFeaturesAPI>(m_limit);
        std::optional<QVariantMap> found = m_script->parseFeaturesFromPdfPage(copy, preferMDY);
        copy.reset();
        mxOnMainAsync([answer = std::move(answer), found = std::move(found)] { answer(found); });
    });
}

} // namespace kelvara
