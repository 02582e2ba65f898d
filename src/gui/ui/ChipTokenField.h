#pragma once

#include <QList>
#include <QTextEdit>
#include <QVariant>

#include <optional>

namespace kelvara {

// A text field in which tokens show as rounded chips among typed text. A
// token is one character of the document carrying its value; a subclass
// says what its chip shows (tokenText()) and what the tokens mean. The
// report's template field and the inspector's tag field are such fields.
//
// Main thread only.
class ChipTokenField : public QTextEdit
{
    Q_OBJECT

public:
    // One piece of the field: a token with its value, or typed text (value
    // holds the QString).
    struct Piece
    {
        bool isToken = false;
        QVariant value;

        friend bool operator==(const Piece &, const Piece &) = default;
    };

    explicit ChipTokenField(QWidget *parent = nullptr);

    // The pieces in the order shown; neighbouring texts joined.
    QList<Piece> pieces() const;
    QList<Piece> selectedPieces() const;
    // Replaces the content without emitting textChanged.
    void setPieces(const QList<Piece> &pieces);

    // The text the chip of `token` shows.
    virtual QString tokenText(const QVariant &token) const;

protected:
    void insertPiece(QTextCursor &cursor, const Piece &piece);
    QList<Piece> piecesBetween(int start, int end) const;
    // The token at a document position, if that character is one.
    std::optional<QVariant> tokenAt(int position) const;
    // Gives the token at `position` a new value (redrawn on the next layout).
    void setTokenAt(int position, const QVariant &token);
    // The position of the token under a point of the viewport.
    std::optional<int> tokenPositionAt(const QPoint &point) const;
};

} // namespace kelvara
