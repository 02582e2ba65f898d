#pragma once

// Found content: text found on a page, whatever found it (the text layer of
// a PDF page, text recognition on a page image), and its JSON form, in which
// pages and documents travel to the analysis scripts and the web
// application.
//
// Every type here is a plain value: copied on assignment, no identity, no
// shared state, so any thread may make, copy, encode and decode them. Every
// field is optional, and an absent field is a normal state, not an error.
//
// Coordinate space. A page's boxes and its `size` share one space: origin at
// the top-left corner of the page, x growing to the right, y downwards; a
// box's `x`, `y` name its top-left corner. The unit is the producer's (PDF
// points of the media box for text taken from a PDF, the recognised image's
// nominal size in points for recognition); a reader that needs another
// space scales by `size`.
//
// JSON form (SmartFoundDocument and SmartFoundPage encode and decode; the
// other types only as their parts). The keys are the field names, exactly:
//   document  {author, creator, source, text: string; pages: [page]}
//   page      {size: size; items: [item]; fonts: [font]; dpi: number}
//   item      {box: box; font: font; text: string; bl, cf: number}
//   box       {x, y, w, h: number}
//   size      {h, w: number}
//   font      {name: string; size: number;
//              bold, caps, italic, mono, serif, underline: true or false}
// Writing:
//  1. an absent field is left out of its object; null is never written; an
//     empty list is an empty array;
//  2. compact (pretty = false): no white space, members in no fixed order,
//     every "/" in a string written as "\/";
//  3. pretty: one member or element per line, two blanks of indentation, the
//     members of every object sorted by key, "/" as it is; the same record
//     always gives the same bytes;
//  4. numbers in a form that reads back to the same double; a number that is
//     not finite fails the whole encoding.
// Reading is strict: keys match exactly; a missing key and null both give an
// absent field; keys a type does not declare are ignored (and so lost on
// the next encoding); any JSON number reads as a number field (a number too
// large for a double fails); flags take only true and false; a value of the
// wrong JSON type anywhere fails the whole document, and nothing partial is
// returned.
//
// Every failure logs the warning "Thrown error: " followed by what failed
// and where ("pages[1].dpi: expected a number, found a string").

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <utility>

namespace kelvara {

// A rectangle: top-left corner (x, y), width w and height h.
struct SmartFoundBox
{
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;

    // The rectangle when all four values are present.
    std::optional<QRectF> rect() const;

    friend bool operator==(const SmartFoundBox &, const SmartFoundBox &) = default;
};

// An extent: height h and width w.
struct SmartFoundSize
{
    std::optional<double> h;
    std::optional<double> w;

    // The extent (w, h) when both values are present.
    std::optional<QSizeF> extent() const;

    friend bool operator==(const SmartFoundSize &, const SmartFoundSize &) = default;
};

// A font description. No producer here fills fonts; content that carries
// them passes through decoding and encoding intact.
struct SmartFoundFont
{
    std::optional<QString> name;
    std::optional<double> size;
    std::optional<bool> bold;
    std::optional<bool> caps;
    std::optional<bool> italic;
    std::optional<bool> mono;
    std::optional<bool> serif;
    std::optional<bool> underline;

    friend bool operator==(const SmartFoundFont &, const SmartFoundFont &) = default;
};

// One word or one line found on a page.
struct SmartFoundItem
{
    SmartFoundItem() = default;
    // An item with this text and box and every other field absent.
    SmartFoundItem(QString itemText, SmartFoundBox itemBox) : box(itemBox), text(std::move(itemText)) {}

    std::optional<SmartFoundBox> box;
    std::optional<SmartFoundFont> font;
    std::optional<QString> text;
    std::optional<double> bl; // carried by the format; kept, never set here
    std::optional<double> cf; // recognition confidence 0 ... 1; absent for PDF text

    friend bool operator==(const SmartFoundItem &, const SmartFoundItem &) = default;
};

// The found content of one page: its items in the order they were found.
struct SmartFoundPage
{
    std::optional<SmartFoundSize> size;
    std::optional<QList<SmartFoundItem>> items;
    std::optional<QList<SmartFoundFont>> fonts;
    std::optional<double> dpi; // resolution of the page's source image

    // The UTF-8 JSON bytes; nothing (and the warning) when a number is not
    // finite.
    std::optional<QByteArray> toData(bool pretty) const;
    // toData() as text; "{}" when it fails.
    QString toJSONString(bool pretty) const;
    // The page read from JSON bytes; nothing (and the warning) on any fault.
    static std::optional<SmartFoundPage> from(QByteArrayView jsonData);

    friend bool operator==(const SmartFoundPage &, const SmartFoundPage &) = default;
};

// The found content of a whole document: one page per page examined, in
// page order. Documents built from a PDF's own text carry the source "pdf".
struct SmartFoundDocument
{
    std::optional<QString> author;
    std::optional<QString> creator;
    std::optional<QString> source;
    std::optional<QString> text; // the document's whole text, when the producer has it
    std::optional<QList<SmartFoundPage>> pages;

    std::optional<QByteArray> toData(bool pretty) const;
    QString toJSONString(bool pretty) const;
    static std::optional<SmartFoundDocument> from(QByteArrayView jsonData);

    friend bool operator==(const SmartFoundDocument &, const SmartFoundDocument &) = default;
};

// A feature found in a text, and the features of a text. Part of the
// vocabulary of found content, with the same form rules as the types above;
// nothing here builds or reads them.
struct SmartFoundFeature
{
    std::optional<SmartFoundBox> box;
    std::optional<double> score;
    std::optional<QString> string;
    std::optional<QString> type;

    friend bool operator==(const SmartFoundFeature &, const SmartFoundFeature &) = default;
};

struct SmartFoundExtraction
{
    std::optional<QList<SmartFoundFeature>> features;
    std::optional<QString> text;

    friend bool operator==(const SmartFoundExtraction &, const SmartFoundExtraction &) = default;
};

} // namespace kelvara
