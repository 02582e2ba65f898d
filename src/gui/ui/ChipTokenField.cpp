/*
 * Keeps tokens inside an ordinary text document: a token is one object replacement character whose
 * format carries the value. insertPiece() writes that character, TokenChip measures and paints it
 * when the layout meets it, and piecesBetween() reads the formats back into pieces. They depend on
 * one shared object type and property id, and on the handler the constructor registers with the
 * document's layout. tokenText() is asked at measuring and painting time, so the document holds
 * values, not chip texts.
 */
#include "gui/ui/ChipTokenField.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

namespace kelvara {
namespace {

constexpr int tokenObjectType = QTextFormat::UserObject + 17;
constexpr int tokenProperty = QTextFormat::UserProperty + 17;

// Draws a token as a rounded chip with its text.
class TokenChip : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit TokenChip(ChipTokenField &field) : QObject(&field), m_field(field) {}

    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QFontMetricsF metrics(m_field.font());
        const QString text = m_field.tokenText(format.property(tokenProperty));
        // A text 50 wide gets 64: drawObject() takes 2 for the inset and 10 for the text margins,
        // which leaves 52 for the text.
        return QSizeF(metrics.horizontalAdvance(text) + 14, metrics.height() + 2);
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Inset by 1 so that the outline stays within the character's own rectangle.
        const QRectF chip = rect.adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter->fillPath(path, QColor(0xd6, 0xe4, 0xf7));
        painter->setPen(QColor(0x9d, 0xb8, 0xe0));
        painter->drawPath(path);
        painter->setPen(m_field.palette().color(QPalette::Text));
        painter->drawText(chip.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          m_field.tokenText(format.property(tokenProperty)));
        painter->restore();
    }

private:
    ChipTokenField &m_field;
};

} // namespace

ChipTokenField::ChipTokenField(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    // The handler belongs to this document's layout, so a field given another document would need
    // it registered again. The field is its parent and deletes it.
    document()->documentLayout()->registerHandler(tokenObjectType, new TokenChip(*this));
}

QString ChipTokenField::tokenText(const QVariant &token) const { return token.toString(); }

void ChipTokenField::insertPiece(QTextCursor &cursor, const Piece &piece)
{
    if (!piece.isToken) {
        // The explicit plain format keeps the text from taking on the object type of a token just
        // before it.
        cursor.insertText(piece.value.toString(), QTextCharFormat());
        return;
    }
    QTextCharFormat format;
    format.setObjectType(tokenObjectType);
    format.setProperty(tokenProperty, piece.value);
    cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    cursor.setCharFormat(QTextCharFormat());
}

void ChipTokenField::setPieces(const QList<Piece> &pieces)
{
    const QSignalBlocker blocker(this);
    clear();
    QTextCursor cursor(document());
    for (const Piece &piece : pieces)
        insertPiece(cursor, piece);
    viewport()->update();
}

QList<ChipTokenField::Piece> ChipTokenField::piecesBetween(int start, int end) const
{
    QList<Piece> result;
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A block's separator sits at block.position() - 1 and counts when that lies in [start,
        // end). With "ab" and "cd" in two blocks, the second starts at 3: the range 0 to 2 gives
        // no newline, 0 to 3 gives one.
        if (block != document()->begin() && block.position() > start && block.position() <= end)
            text += u'\n';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            const QString part = fragment.text().mid(from - fragment.position(), to - from);
            if (fragment.charFormat().objectType() == tokenObjectType) {
                // Typed text gathered so far goes out before the token, which keeps the order
                // shown.
                if (!text.isEmpty())
                    result.append({false, std::exchange(text, QString())});
                // Neighbouring tokens with equal values share one format and so one fragment; a
                // piece per character keeps their number.
                for (qsizetype i = 0; i < part.size(); ++i)
                    result.append({true, fragment.charFormat().property(tokenProperty)});
            } else {
                text += part;
            }
        }
    }
    if (!text.isEmpty())
        result.append({false, text});
    return result;
}

QList<ChipTokenField::Piece> ChipTokenField::pieces() const { return piecesBetween(0, document()->characterCount()); }

QList<ChipTokenField::Piece> ChipTokenField::selectedPieces() const
{
    const QTextCursor cursor = textCursor();
    return piecesBetween(cursor.selectionStart(), cursor.selectionEnd());
}

std::optional<QVariant> ChipTokenField::tokenAt(int position) const
{
    // The last character is the document's closing separator, which is no token: with "ab",
    // characterCount() is 3 and 1 is the last position accepted.
    if (position < 0 || position + 1 >= document()->characterCount())
        return std::nullopt;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    // The format of a selection is that of its last character.
    const QTextCharFormat format = cursor.charFormat();
    if (format.objectType() != tokenObjectType)
        return std::nullopt;
    return format.property(tokenProperty);
}

void ChipTokenField::setTokenAt(int position, const QVariant &token)
{
    if (!tokenAt(position))
        return;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    QTextCharFormat changed = cursor.charFormat();
    changed.setProperty(tokenProperty, token);
    cursor.setCharFormat(changed);
}

std::optional<int> ChipTokenField::tokenPositionAt(const QPoint &point) const
{
    const QPoint inDocument = point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(inDocument, Qt::FuzzyHit);
    // The hit is a cursor position between characters: for a chip at 4, its left half gives 4 and
    // its right half 5, so the character before the hit is tried too.
    for (int position : {hit, hit - 1}) {
        if (!tokenAt(position))
            continue;
        QTextCursor start(document());
        start.setPosition(position);
        QTextCursor end(document());
        end.setPosition(position + 1);
        // cursorRect() answers in viewport coordinates, hence the comparison with `point`, not
        // `inDocument`. The fuzzy hit also answers for points beside a chip, which this test rules
        // out.
        const int x0 = cursorRect(start).left();
        const int x1 = cursorRect(end).left();
        if (point.x() >= x0 && point.x() <= x1)
            return position;
    }
    return std::nullopt;
}

} // namespace kelvara

#include "ChipTokenField.moc"
