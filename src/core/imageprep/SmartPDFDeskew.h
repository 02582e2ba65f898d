#pragma once

#include "core/imageprep/PageContentBounds.h"
#include "core/imageprep/PageDeskew.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kelvara::SmartPDFDeskew {

// Straightens the pages of a whole PDF in one pass: a text-free page that
// shows a photographed sheet is replaced by the sheet flattened; a page
// whose text lines are tilted is turned back, its content kept as vector
// drawing (the old page as a form XObject under a turning matrix); and,
// optionally, every page's crop box is tightened to its content. Works on
// bytes only; the input is never changed.

struct Options
{
    PageDeskew::Options deskew;
    std::optional<PageContentBounds::Options> trim = PageContentBounds::Options{};
    double measureDPI = 120;
    double flattenDPI = 300;
};

struct PageOutcome
{
    int pageIndex = 0;
    std::optional<double> angleDegrees;
    bool flattened = false;
    bool trimmed = false;

    bool isChanged() const { return angleDegrees.has_value() || flattened || trimmed; }
    friend bool operator==(const PageOutcome &, const PageOutcome &) = default;
};

struct Result
{
    QByteArray data;
    std::vector<PageOutcome> pages;
    int changedPageCount() const;
};

enum class Failure { notAPDF, noPages, cannotWrite, nothingToDo, cancelled };

// Asked before each page with its index and the page count; false stops.
using Progress = std::function<bool(int index, int count)>;

std::variant<Result, Failure> process(const QByteArray &data, const Options &options = {}, const Progress &progress = {},
                                      const PageDeskew::Detectors &detectors = {});

// Whether an estimate is accepted (every bound inclusive).
bool accepts(const PageSkewEstimate &estimate, const PageDeskew::Options &options);

} // namespace kelvara::SmartPDFDeskew
