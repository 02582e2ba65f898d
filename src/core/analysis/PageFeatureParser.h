#pragma once

#include "core/analysis/JavascriptApi.h"

#include <QThreadPool>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class JavascriptFeaturesAPI;
class SmartPDFPage;

// Finds the values on one page of a shown PDF (amounts, dates, IBANs, VAT
// ids, titles, each with its box in page space) with the feature script,
// off the main thread: the page's words are read and the script is asked on
// a worker thread of its own, one page after the other, so the viewer never
// waits for them.
//
// parse() answers the script's dictionary ({"success", "info": {"found"}})
// or nothing, on the main thread, once per call. The script object is made
// on first use and kept for the next pages (the script keeps nothing
// between calls).
//
// parse() is called on the main thread. Destroying the parser drops the
// pages not yet begun (their answers never come) and waits for the one
// being read, at most the script's limit.
class PageFeatureParser
{
public:
    using Answer = std::function<void(const std::optional<QVariantMap> &answer)>;

    explicit PageFeatureParser(std::chrono::milliseconds limit = JavascriptApi::kBlockingLimit);
    ~PageFeatureParser();
    Q_DISABLE_COPY_MOVE(PageFeatureParser)

    // Reads a copy of `page` as it is now (the caller may go on using the
    // page); `preferMDY` is the library's date order.
    void parse(const SmartPDFPage &page, bool preferMDY, Answer answer);

private:
    const std::chrono::milliseconds m_limit;
    std::unique_ptr<JavascriptFeaturesAPI> m_script; // used on the worker only
    QThreadPool m_worker;                            // one thread; destroyed first
};

} // namespace kelvara
