/*
 * Recognises a layer by its shape and takes it off the page's dictionaries. Both entry points go
 * through findLayer, which compares the first and last content streams token by token, looks up
 * the form that the last one draws, and lets isInvisibleTextForm judge its resources and
 * operators. Stream bytes are decoded through a pipeline that stops at a limit given by the
 * caller. The removal loop repeats this search after each change, so it relies on findLayer having
 * just checked the arrays and dictionaries it edits. Exceptions end at the two entry points.
 */
#include "core/pdf/WrittenTextLayer.h"

#include "core/pdf/ContentOperators.h"
#include "core/pdf/InvisibleTextFont.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::WrittenTextLayer {

namespace {

// A page written again and again carries a layer per write; more than
// this many is no page of ours.
constexpr int kMaxLayers = 8;

// Collects what a stream decodes to and gives up past a limit.
class LimitedBytes : public Pipeline
{
public:
    explicit LimitedBytes(qint64 limit) : Pipeline("text layer bytes", nullptr), m_limit(limit) {}

    void write(unsigned char const *data, size_t length) override
    {
        // Compares with the room left instead of adding the lengths, so a huge length cannot
        // overflow the sum. With a limit of 64 and 60 bytes held, 4 more fit and 5 throw.
        if (qint64(length) > m_limit - bytes.size())
            throw std::length_error("stream larger than a text layer");
        bytes.append(reinterpret_cast<const char *>(data), qsizetype(length));
    }
    void finish() override {}

    QByteArray bytes;

private:
    qint64 m_limit;
};

// The decoded content, or nothing for an object that is no stream or whose filters cannot be
// undone. Going past the limit makes the collector throw, so callers need a handler above them.
std::optional<QByteArray> decoded(QPDFObjectHandle stream, qint64 limit)
{
    if (!stream.isStream())
        return std::nullopt;
    LimitedBytes collector(limit);
    bool filtered = false;
    // The call can succeed and still deliver the raw, encoded bytes; `filtered` tells the two
    // apart, and undecoded bytes must not be compared with operators.
    if (!stream.pipeStreamData(&collector, &filtered, 0, qpdf_dl_generalized, true, false) || !filtered)
        return std::nullopt;
    return collector.bytes;
}

QList<QByteArray> tokens(QPDFObjectHandle stream, qint64 limit)
{
    const std::optional<QByteArray> bytes = decoded(stream, limit);
    // Runs of white space count as one separator, so line breaks between operators do not matter.
    // A stream that cannot be decoded gives an empty list, which matches neither pattern in
    // findLayer.
    return bytes ? bytes->simplified().split(' ') : QList<QByteArray>();
}

bool isName(QPDFObjectHandle object, const std::string &name)
{
    return object.isName() && object.getName() == name;
}

// Follows a layer form's content: the operators PdfCanvas writes for
// invisible text and nothing else, every text neither filled nor stroked,
// in fonts of the form's own resources.
class InvisibleTextOnly : public ContentOperators
{
public:
    explicit InvisibleTextOnly(std::set<std::string> fonts) : m_fonts(std::move(fonts)) {}

    void handleEOF() override
    {
        // Operands after the last operator belong to nothing the canvas writes, so they disqualify
        // the form too.
        if (operandsLeft())
            other = true;
    }

private:
    void handleOperator(const std::string &op, std::vector<QPDFObjectHandle> &operands) override
    {
        // True for an empty list as well, which is why the matrix operators also check for six
        // operands.
        const bool numbers = std::all_of(operands.cbegin(), operands.cend(),
                                         [](QPDFObjectHandle operand) { return operand.isNumber(); });
        if (op == "q" || op == "Q" || op == "BT" || op == "ET")
            other = !operands.empty();
        else if (op == "cm" || op == "Tm")
            other = operands.size() != 6 || !numbers;
        else if (op == "Tr")
            other = operands.size() != 1 || !operands[0].isInteger() || operands[0].getIntValue() != 3;
        else if (op == "Tf")
            other = operands.size() != 2 || !operands[0].isName() || !m_fonts.contains(operands[0].getName())
                    || !operands[1].isNumber();
        else if (op == "Tj")
            other = operands.size() != 1 || !operands[0].isString();
        else
            other = true;
    }

    std::set<std::string> m_fonts;
};

// A form that draws only invisible text in the toolkit's font, with no
// resources but that font.
bool isInvisibleTextForm(QPDFObjectHandle form)
{
    if (!form.isStream())
        return false;
    QPDFObjectHandle dictionary = form.getDict();
    if (!isName(dictionary.getKey("/Subtype"), "/Form"))
        return false;
    QPDFObjectHandle resources = dictionary.getKey("/Resources");
    if (!resources.isDictionary())
        return false;
    std::set<std::string> fonts;
    // An empty resources dictionary passes this loop, but then no font name is known and a form
    // that selects a font is refused.
    for (const std::string &key : resources.getKeys()) {
        if (key != "/Font")
            return false;
        QPDFObjectHandle entries = resources.getKey(key);
        if (!entries.isDictionary())
            return false;
        for (const std::string &name : entries.getKeys()) {
            QPDFObjectHandle font = entries.getKey(name);
            if (!font.isDictionary() || !isName(font.getKey("/BaseFont"), std::string("/") + InvisibleTextFont::kName))
                return false;
            fonts.insert(name);
        }
    }
    const std::optional<QByteArray> content = decoded(form, kMaxFormBytes);
    if (!content)
        return false;
    // Parsed from a copy in a document of its own: the form's document is
    // only read.
    QPDF scratch;
    scratch.emptyPDF();
    InvisibleTextOnly text(std::move(fonts));
    QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(&scratch, content->toStdString()), &text);
    return !text.other;
}

// Checks the cheap outer pattern first and decodes the form, which may be megabytes, only when
// that fits. Resources are read from the page dictionary itself; those inherited from a parent
// node are not looked up.
std::optional<std::string> findLayer(QPDFObjectHandle page)
{
    if (!page.isDictionary())
        return std::nullopt;
    QPDFObjectHandle contents = page.getKey("/Contents");
    // The opening and the closing stream must be two different items, so a shorter array cannot
    // hold a layer.
    if (!contents.isArray() || contents.getArrayNItems() < 2)
        return std::nullopt;
    const int last = contents.getArrayNItems() - 1;
    if (tokens(contents.getArrayItem(0), 64) != QList<QByteArray>{"q"})
        return std::nullopt;
    const QList<QByteArray> drawing = tokens(contents.getArrayItem(last), 256);
    const QByteArray formName = QByteArray("/") + kFormName;
    // "Q q /KvLayers2 Do Q" splits into five tokens with the name at index 2. The prefix test
    // accepts any ending after the form name, so the form's content has the last word.
    if (drawing.size() != 5 || drawing[0] != "Q" || drawing[1] != "q" || drawing[3] != "Do" || drawing[4] != "Q"
        || !drawing[2].startsWith(formName))
        return std::nullopt;
    const std::string name = drawing[2].toStdString();
    QPDFObjectHandle resources = page.getKey("/Resources");
    QPDFObjectHandle objects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle();
    // The handle stays uninitialized when the page has no resources dictionary, and has to be
    // tested before its type is asked for.
    if (!objects.isInitialized() || !objects.isDictionary() || !isInvisibleTextForm(objects.getKey(name)))
        return std::nullopt;
    return name;
}

} // namespace

std::optional<std::string> find(QPDFObjectHandle page)
{
    try {
        return findLayer(page);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

int remove(QPDFObjectHandle page)
{
    int removed = 0;
    try {
        // Layers nest: in [q, q, page, Q q /KvLayers Do Q, Q q /KvLayers1 Do Q] the first round
        // takes the outer pair and leaves the inner one as first and last item for the next. The
        // bound keeps a crafted page from repeating this at length.
        while (removed < kMaxLayers) {
            const std::optional<std::string> name = findLayer(page);
            if (!name)
                break;
            QPDFObjectHandle contents = page.getKey("/Contents");
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            // Keeps everything but the first and last item: of four streams, those at 1 and 2.
            // Both must go together, or the q and Q operators no longer balance.
            for (int i = 1; i + 1 < contents.getArrayNItems(); ++i)
                kept.appendItem(contents.getArrayItem(i));
            page.replaceKey("/Contents", kept);
            // Resource dictionaries may be shared between pages. Copying both levels before
            // removing the name keeps the form available to other pages that draw it.
            QPDFObjectHandle resources = page.getKey("/Resources").shallowCopy();
            page.replaceKey("/Resources", resources);
            QPDFObjectHandle objects = resources.getKey("/XObject").shallowCopy();
            resources.replaceKey("/XObject", objects);
            objects.removeKey(*name);
            ++removed;
        }
    } catch (const std::exception &) {
        // A page that cannot be changed keeps what was taken off so far.
    }
    return removed;
}

} // namespace kelvara::WrittenTextLayer
