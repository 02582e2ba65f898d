#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <QtGlobal>

#include <optional>
#include <string>

namespace kelvara {

// The invisible text layer that PdfWriter drew over a page, found again in
// the page read back: the page's /Contents is an array of a stream "q", the
// page's own streams, and a last stream "Q q /KvLayers<n> Do Q", and the
// form of that name draws nothing but text in the toolkit's invisible font
// (KelvaraInvisible), neither filled nor stroked. A layer form that draws
// anything else (a watermark, the debug colours) or uses other resources is
// no text layer here and stays.
//
// Reads pages of untrusted PDFs: each stream it decodes is bounded, and
// nothing it meets makes it throw. Uses the page's QPDF, so the caller holds
// the lock of the page's source.
namespace WrittenTextLayer {

// The name PdfWriter gives a layer form in the page's XObject resources,
// with a number after it where the name is taken.
inline constexpr char kFormName[] = "KvLayers";

// The most bytes a layer form's content may decode to (a page of words
// takes a few hundred kilobytes).
inline constexpr qint64 kMaxFormBytes = 8 << 20;

// The name of the text layer's form in the page's XObject resources (with
// its slash), when the page's content ends in such a layer.
std::optional<std::string> find(QPDFObjectHandle page);

// Takes the text layers off a page of a QPDF being written, the outermost
// first (a page written with a layer twice carries two): its /Contents
// without each layer's streams, its resources without the forms (copies of
// its own of the dictionaries it changes). The number of layers taken off.
int remove(QPDFObjectHandle page);

} // namespace WrittenTextLayer

} // namespace kelvara
