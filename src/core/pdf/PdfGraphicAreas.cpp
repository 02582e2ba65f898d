/*
 * Follows the content of a PDF page with qpdf and reports where it draws images and paths. The
 * constructor opens the document once; areas() then runs a MarkFinder over the page, which tracks
 * the transform and the current path and notes a box for what gets painted. A form is followed by
 * a nested MarkFinder with its own graphics state, while all finders of a page share one Walk with
 * the boxes, the operator count and the flag for giving up. If that flag is set, the boxes are
 * dropped; otherwise joined() merges neighbours into areas.
 */
#include "core/pdf/PdfGraphicAreas.h"

#include "core/foundation/logging/MxLogger.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <vector>

namespace kelvara {

namespace {

// The page itself has depth 0, so a twelfth nested form is still followed and a thirteenth makes
// the page unknown.
constexpr int kMaxFormDepth = 12;
constexpr int kMaxSavedStates = 256;
// Counted over the page and its forms together, so a small form drawn again and again uses up the
// limit too.
constexpr qint64 kMaxOperators = 1'000'000;
// Fewer samples a side than the smallest QR code has modules: such an image
// draws no code.
constexpr qint64 kSmallestImageSide = 21;

// What the finders of one page share. Once `unknown` is set it stays set, and each finder stops at
// it.
struct Walk
{
    std::vector<QRectF> marks;
    qint64 operators = 0;
    bool unknown = false;
    // The forms being followed right now, from the outermost inwards, not all those seen: a form
    // drawn twice in a row is followed twice.
    std::set<QPDFObjGen> openForms;
};

// Follows one content stream (a page's or a form's) and notes the boxes of
// what it draws besides plain text.
class MarkFinder : public QPDFObjectHandle::ParserCallbacks
{
public:
    MarkFinder(Walk &walk, QPDFObjectHandle resources, const QTransform &ctm, int depth)
        : m_walk(walk), m_resources(resources), m_depth(depth)
    {
        m_state.ctm = ctm;
    }

    using QPDFObjectHandle::ParserCallbacks::handleObject;
    // Operands come before their operator in a content stream, so they are collected until an
    // operator arrives, then used and cleared.
    void handleObject(QPDFObjectHandle object, size_t, size_t) override
    {
        if (m_walk.unknown)
            return;
        if (object.isInlineImage()) {
            // An image fills the unit square of its space, so the transformed square is its box on
            // the page.
            mark(m_state.ctm.mapRect(QRectF(0, 0, 1, 1)));
            return;
        }
        if (!object.isOperator()) {
            // No operator read here takes more than six operands. Keeping up to eight bounds the
            // memory and still lets a surplus show: nine numbers before cm leave eight, which
            // numbers(6) refuses.
            if (m_operands.size() < 8)
                m_operands.push_back(object);
            return;
        }
        if (++m_walk.operators > kMaxOperators) {
            giveUp();
            return;
        }
        handleOperator(object.getOperatorValue());
        m_operands.clear();
    }
    void handleEOF() override {}

private:
    // What q saves and Q brings back. The path is kept outside it, since in PDF it is not part of
    // the graphics state.
    struct State
    {
        QTransform ctm;
        double lineWidth = 1;
        bool type3 = false;
    };

    // terminateParsing() ends just the innermost parse, so the flag is set first for the finders
    // further out to see.
    void giveUp()
    {
        m_walk.unknown = true;
        terminateParsing();
    }

    // The operands as numbers, or nothing if there are more or fewer than `count` or one is not a
    // finite number; the callers then ignore the operator.
    std::optional<std::vector<double>> numbers(size_t count)
    {
        if (m_operands.size() != count)
            return std::nullopt;
        std::vector<double> values;
        for (QPDFObjectHandle &operand : m_operands) {
            if (!operand.isNumber() || !std::isfinite(operand.getNumericValue()))
                return std::nullopt;
            values.push_back(operand.getNumericValue());
        }
        return values;
    }

    // Points are transformed as they arrive, because a later cm must not move a path already
    // begun. Control points of curves count as well: a Bézier curve stays within the hull of its
    // control points, so the box may be too large but never too small.
    void addPoints(const std::vector<double> &values)
    {
        for (size_t i = 0; i + 1 < values.size(); i += 2) {
            const QPointF point = m_state.ctm.map(QPointF(values[i], values[i + 1]));
            // United by hand: QRectF drops an empty rectangle from a union.
            if (!m_hasPath)
                m_path = QRectF(point, point);
            m_path.setCoords(std::min(m_path.left(), point.x()), std::min(m_path.top(), point.y()),
                             std::max(m_path.right(), point.x()), std::max(m_path.bottom(), point.y()));
            m_hasPath = true;
        }
    }

    void mark(const QRectF &box)
    {
        if (!std::isfinite(box.x()) || !std::isfinite(box.y()) || !std::isfinite(box.width())
            || !std::isfinite(box.height()))
            return;
        // normalized() makes width and height positive, which the sorting and comparing of edges
        // in joined() depend on.
        m_walk.marks.push_back(box.normalized());
        if (qsizetype(m_walk.marks.size()) > PdfGraphicAreas::kMaxMarks)
            giveUp();
    }

    void handleOperator(const std::string &op)
    {
        if (op == "q") {
            if (m_stack.size() >= kMaxSavedStates)
                return giveUp();
            m_stack.push_back(m_state);
        } else if (op == "Q") {
            // A Q without its q is ignored and leaves the state as it is.
            if (!m_stack.empty()) {
                m_state = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm") {
            // The new matrix goes on the left, so points pass through it first. With a scale of 2
            // in force, a cm that shifts x by 10 takes x = 1 to 11 and then to 22.
            if (const auto m = numbers(6))
                m_state.ctm = QTransform((*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]) * m_state.ctm;
        } else if (op == "w") {
            if (const auto width = numbers(1))
                m_state.lineWidth = std::abs((*width)[0]);
        } else if (op == "m" || op == "l") {
            if (const auto point = numbers(2))
                addPoints(*point);
        } else if (op == "c") {
            if (const auto points = numbers(6))
                addPoints(*points);
        } else if (op == "v" || op == "y") {
            if (const auto points = numbers(4))
                addPoints(*points);
        } else if (op == "re") {
            if (const auto r = numbers(4)) {
                const double x = (*r)[0], y = (*r)[1], w = (*r)[2], h = (*r)[3];
                // All four corners are needed: under a rotation, two opposite ones would not span
                // the box.
                addPoints({x, y, x + w, y, x + w, y + h, x, y + h});
            }
        } else if (op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*"
                   || op == "b" || op == "b*") {
            if (m_hasPath) {
                // The root of the determinant is the mean scale of the transform. A line of width
                // 2 under a scale of 3 has a determinant of 9, so the box grows by 2 / 2 × 3 = 3
                // on each side.
                const bool stroked = op != "f" && op != "F" && op != "f*";
                // Half the line on either side of the path, in page units.
                const double half = stroked ? m_state.lineWidth / 2 * std::sqrt(std::abs(m_state.ctm.determinant())) : 0;
                mark(m_path.adjusted(-half, -half, half, half));
            }
            m_hasPath = false;
        } else if (op == "n") {
            // n ends a path without painting it, as is usual after setting a clip, so it leaves no
            // mark.
            m_hasPath = false;
        } else if (op == "Do") {
            if (m_operands.size() == 1 && m_operands[0].isName())
                drawObject(m_operands[0].getName());
        } else if (op == "Tf") {
            if (m_operands.size() == 2 && m_operands[0].isName()) {
                // Each lookup that fails hands on an empty handle, so a font that cannot be found
                // counts as not being Type 3. The flag matters only once text is shown.
                QPDFObjectHandle font = m_resources.isDictionary() ? m_resources.getKey("/Font") : QPDFObjectHandle();
                font = font.isDictionary() ? font.getKey(m_operands[0].getName()) : QPDFObjectHandle();
                QPDFObjectHandle subtype = font.isDictionary() ? font.getKey("/Subtype") : QPDFObjectHandle();
                m_state.type3 = subtype.isName() && subtype.getName() == "/Type3";
            }
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            // A Type 3 glyph is drawn like a page: it could be anything.
            if (m_state.type3)
                giveUp();
        }
    }

    void drawObject(const std::string &name)
    {
        QPDFObjectHandle objects = m_resources.isDictionary() ? m_resources.getKey("/XObject") : QPDFObjectHandle();
        QPDFObjectHandle object = objects.isDictionary() ? objects.getKey(name) : QPDFObjectHandle();
        if (!object.isStream())
            return;
        QPDFObjectHandle dictionary = object.getDict();
        QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
        if (!subtype.isName())
            return;
        if (subtype.getName() == "/Image") {
            QPDFObjectHandle width = dictionary.getKey("/Width");
            QPDFObjectHandle height = dictionary.getKey("/Height");
            // Both sides must reach the limit: an image of 20 × 400 samples leaves no mark.
            if (width.isInteger() && height.isInteger() && width.getIntValue() >= kSmallestImageSide
                && height.getIntValue() >= kSmallestImageSide)
                mark(m_state.ctm.mapRect(QRectF(0, 0, 1, 1)));
            return;
        }
        if (subtype.getName() != "/Form")
            return;
        // A form that draws itself, directly or through others, would never end.
        if (m_depth >= kMaxFormDepth || m_walk.openForms.count(object.getObjGen()))
            return giveUp();
        QTransform matrix;
        QPDFObjectHandle values = dictionary.getKey("/Matrix");
        // Without a /Matrix of six entries the identity stays. An entry that is no finite number
        // makes the position of everything in the form uncertain, so the page is given up.
        if (values.isArray() && values.getArrayNItems() == 6) {
            std::vector<double> m;
            for (int i = 0; i < 6; ++i) {
                QPDFObjectHandle value = values.getArrayItem(i);
                if (!value.isNumber() || !std::isfinite(value.getNumericValue()))
                    return giveUp();
                m.push_back(value.getNumericValue());
            }
            matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        }
        QPDFObjectHandle resources = dictionary.getKey("/Resources");
        // Form space goes through the form's matrix first and then through the transform in force
        // at the Do. A form without resources of its own uses those of the stream that draws it.
        MarkFinder form(m_walk, resources.isDictionary() ? resources : m_resources, matrix * m_state.ctm, m_depth + 1);
        m_walk.openForms.insert(object.getObjGen());
        object.parseAsContents(&form);
        m_walk.openForms.erase(object.getObjGen());
        // Giving up inside the form ended only the form's parse; this passes the stop on, level by
        // level, up to the page.
        if (m_walk.unknown)
            terminateParsing();
    }

    Walk &m_walk;
    QPDFObjectHandle m_resources;
    const int m_depth;
    State m_state;
    std::vector<State> m_stack;
    std::vector<QPDFObjectHandle> m_operands;
    QRectF m_path;
    bool m_hasPath = false;
};

// The box of both; unlike QRectF::united(), for empty boxes (a hairline) too.
QRectF spanning(const QRectF &a, const QRectF &b)
{
    QRectF box;
    box.setCoords(std::min(a.left(), b.left()), std::min(a.top(), b.top()), std::max(a.right(), b.right()),
                  std::max(a.bottom(), b.bottom()));
    return box;
}

// The marks joined into areas: each area the box of marks that lie no more
// than `distance` apart, one after the other. One sweep from left to right
// joins each mark to the areas it reaches; an area that grew may reach one
// closed before, so sweeps repeat until none joins anything.
QList<QRectF> joined(std::vector<QRectF> marks, double distance)
{
    // Compares the gaps along x and y separately, and a gap equal to the distance still counts.
    // With a distance of 3, boxes 3 apart on both axes are near, though their corners are about
    // 4.2 apart.
    const auto near = [distance](const QRectF &a, const QRectF &b) {
        return a.left() - distance <= b.right() && b.left() - distance <= a.right() && a.top() - distance <= b.bottom()
               && b.top() - distance <= a.bottom();
    };
    // Starting one above the size lets the first sweep run; a sweep that leaves the count
    // unchanged is the last.
    for (size_t before = marks.size() + 1; marks.size() < before;) {
        before = marks.size();
        // With left edges in ascending order, an area too far left of this mark is too far left of
        // the later ones too and can be closed.
        std::sort(marks.begin(), marks.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
        std::vector<QRectF> closed;
        std::vector<QRectF> open; // areas a later mark may still reach
        for (const QRectF &mark : marks) {
            QRectF area = mark;
            for (size_t i = 0; i < open.size();) {
                // With a distance of 5, boxes spanning x 0...10 and 12...20 on one line join into
                // 0...20; a mark starting at 30 then closes that area, as 20 + 5 < 30.
                if (open[i].right() + distance < mark.left() || near(open[i], area)) {
                    if (open[i].right() + distance < mark.left())
                        closed.push_back(open[i]);
                    else
                        area = spanning(area, open[i]);
                    // Fills the gap with the last area and does not advance i, since the area
                    // moved here has yet to be looked at.
                    open[i] = open.back();
                    open.pop_back();
                } else {
                    ++i;
                }
            }
            open.push_back(area);
        }
        closed.insert(closed.end(), open.begin(), open.end());
        marks = std::move(closed);
    }
    return QList<QRectF>(marks.begin(), marks.end());
}

} // namespace

PdfGraphicAreas::PdfGraphicAreas(const QByteArray &pdf) : m_bytes(pdf)
{
    try {
        auto opened = std::make_unique<QPDF>();
        opened->setSuppressWarnings(true);
        // qpdf reads objects from this buffer as they are needed, without copying it, so m_bytes
        // must outlive m_pdf; the order of the members in the class sees to that.
        opened->processMemoryFile("graphic areas", m_bytes.constData(), size_t(m_bytes.size()));
        // Handed over only after a successful open, so a null m_pdf tells areas() that there is
        // nothing to follow.
        m_pdf = std::move(opened);
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("#pdf Cannot follow the pages' content: ") + QString::fromLocal8Bit(error.what()));
    }
}

// Defined here because the header only declares QPDF, and unique_ptr needs the complete type to
// delete it.
PdfGraphicAreas::~PdfGraphicAreas() = default;

std::optional<QList<QRectF>> PdfGraphicAreas::areas(int page, double joinDistance) const
{
    if (!m_pdf || page < 0)
        return std::nullopt;
    try {
        const std::vector<QPDFObjectHandle> &pages = m_pdf->getAllPages();
        if (size_t(page) >= pages.size())
            return std::nullopt;
        QPDFPageObjectHelper helper(pages[size_t(page)]);
        Walk walk;
        // /Resources may be inherited from the page tree, which getAttribute() takes into account.
        // The identity transform keeps the boxes in the page's user space.
        MarkFinder finder(walk, helper.getAttribute("/Resources", false), QTransform(), 0);
        helper.parseContents(&finder);
        if (walk.unknown)
            return std::nullopt;
        // An empty list is a real answer, a page where no marks were found, and differs from the
        // nothing returned for an unknown page.
        return joined(std::move(walk.marks), joinDistance);
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("#pdf Cannot follow a page's content: ") + QString::fromLocal8Bit(error.what()));
        return std::nullopt;
    }
}

} // namespace kelvara
