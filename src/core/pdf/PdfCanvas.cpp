/*
 * Turns drawing calls into PDF content-stream text, appended operator by operator to one growing
 * buffer. The calls that paint put their colour and opacity changes between q and Q, so these do
 * not leak into what is drawn next. The content refers to its font and opacities by name, while
 * the canvas remembers what those names stand for. resources() builds the dictionaries behind
 * them, so it belongs after the last drawing call.
 */
#include "core/pdf/PdfCanvas.h"

#include <cmath>

namespace kelvara {

namespace {

const char kInvisibleFontName[] = "/KvT";

} // namespace

QByteArray PdfCanvas::number(double value)
{
    // PDF has no notation for NaN or infinity, and such a token would spoil the operands of its
    // operator.
    if (!std::isfinite(value))
        return "0";
    QByteArray text = QByteArray::number(value, 'f', 4);
    // 100 is formatted as "100.0000", loses its zeros and then its point; 0.5 ends as "0.5".
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    // A tiny negative such as -0.00001 is formatted as "-0.0000" and trimmed to this.
    if (text == "-0")
        return "0";
    return text;
}

void PdfCanvas::saveGraphicsState()
{
    m_content += "q\n";
}

void PdfCanvas::restoreGraphicsState()
{
    m_content += "Q\n";
}

void PdfCanvas::concat(const QTransform &t)
{
    m_content += number(t.m11()) + ' ' + number(t.m12()) + ' ' + number(t.m21()) + ' ' + number(t.m22()) + ' '
                 + number(t.dx()) + ' ' + number(t.dy()) + " cm\n";
}

// The position in the list is the number in the name, so entries are appended and never moved:
// names already written must keep their meaning. Opacities 0.5, 0.25 and 0.5 again give /KvA0,
// /KvA1 and /KvA0.
QByteArray PdfCanvas::alphaState(double alpha)
{
    qsizetype index = m_alphas.indexOf(alpha);
    if (index < 0) {
        m_alphas.append(alpha);
        index = m_alphas.size() - 1;
    }
    return "/KvA" + QByteArray::number(index) + " gs\n";
}

void PdfCanvas::setFillColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // An opaque colour writes no opacity and so keeps the one in force; the q and Q around each
    // use stop an earlier call's opacity from reaching it.
    if (rgb.alphaF() < 1)
        m_content += alphaState(rgb.alphaF());
    m_content += number(rgb.redF()) + ' ' + number(rgb.greenF()) + ' ' + number(rgb.blueF()) + " rg\n";
}

void PdfCanvas::setStrokeColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    m_content += number(rgb.redF()) + ' ' + number(rgb.greenF()) + ' ' + number(rgb.blueF()) + " RG\n";
}

void PdfCanvas::fillRect(const QRectF &rect, const QColor &color)
{
    saveGraphicsState();
    setFillColor(color);
    m_content += number(rect.x()) + ' ' + number(rect.y()) + ' ' + number(rect.width()) + ' ' + number(rect.height())
                 + " re f\n";
    restoreGraphicsState();
}

void PdfCanvas::appendPath(const QPainterPath &path)
{
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            m_content += number(element.x) + ' ' + number(element.y) + " m\n";
            break;
        case QPainterPath::LineToElement:
            m_content += number(element.x) + ' ' + number(element.y) + " l\n";
            break;
        case QPainterPath::CurveToElement: {
            // A curve takes three elements: this control point, the second one and the end point.
            // One cut short ends the path here instead of reading past the last element.
            if (i + 2 >= path.elementCount())
                return;
            const QPainterPath::Element second = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            m_content += number(element.x) + ' ' + number(element.y) + ' ' + number(second.x) + ' '
                         + number(second.y) + ' ' + number(end.x) + ' ' + number(end.y) + " c\n";
            // Skips the two elements just used; the loop's own increment then moves on to the next
            // segment.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break; // consumed with its curve
        }
    }
}

void PdfCanvas::fillAndStroke(const QPainterPath &path, const QColor &fill, const QColor &stroke)
{
    saveGraphicsState();
    setFillColor(fill);
    setStrokeColor(stroke);
    appendPath(path);
    // h closes the last subpath so that its outline has no gap, and B fills by the nonzero winding
    // rule before it strokes. The line width is left at PDF's default of 1, which the current
    // transform scales.
    m_content += "h B\n";
    restoreGraphicsState();
}

void PdfCanvas::fillPath(const QPainterPath &path, const QColor &fill)
{
    if (path.isEmpty())
        return;
    saveGraphicsState();
    setFillColor(fill);
    appendPath(path);
    m_content += path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n";
    restoreGraphicsState();
}

// With a size of 10 and a scale of 1.5, a glyph with an advance of half an em moves on by 0.5 × 10
// × 1.5 = 7.5 units, while its height stays that of size 10.
void PdfCanvas::showInvisibleText(const QString &text, QPointF baseline, double size, double horizontalScale,
                                  const std::optional<QColor> &color)
{
    const QByteArray codes = m_invisibleFont.encode(text);
    if (codes.isEmpty())
        return;
    saveGraphicsState();
    if (color)
        setFillColor(*color);
    // The scale goes into the text matrix rather than Tz, so that every
    // reader applies it to the glyph boxes as well as to the advances.
    m_content += QByteArray("BT\n") + (color ? "0" : "3") + " Tr\n" + kInvisibleFontName + ' ' + number(size)
                 + " Tf\n" + number(horizontalScale) + " 0 0 1 " + number(baseline.x()) + ' ' + number(baseline.y())
                 + " Tm\n<" + codes.toHex().toUpper() + "> Tj\nET\n";
    restoreGraphicsState();
}

QPDFObjectHandle PdfCanvas::resources(QPDF &out, QPDFObjectHandle &fontProgram) const
{
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    if (!m_invisibleFont.isEmpty()) {
        // The first canvas with text fills the caller's handle and later ones reuse it, so the
        // handle must stay with one output document.
        if (!fontProgram.isInitialized() || fontProgram.isNull())
            fontProgram = InvisibleTextFont::fontProgramStream(out);
        fonts.replaceKey(kInvisibleFontName, m_invisibleFont.makeFont(out, fontProgram));
    }
    resources.replaceKey("/Font", fonts);
    if (!m_alphas.isEmpty()) {
        QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
        for (qsizetype i = 0; i < m_alphas.size(); ++i) {
            QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
            state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
            // /ca governs fills and /CA strokes; with the same value in both, an outline is as
            // transparent as the fill it is drawn with.
            state.replaceKey("/ca", QPDFObjectHandle::newReal(m_alphas.at(i), 4));
            state.replaceKey("/CA", QPDFObjectHandle::newReal(m_alphas.at(i), 4));
            // The name must be spelled as alphaState() spells it, or the gs operators in the
            // content would find no state.
            states.replaceKey("/KvA" + std::to_string(i), state);
        }
        resources.replaceKey("/ExtGState", states);
    }
    return resources;
}

} // namespace kelvara
