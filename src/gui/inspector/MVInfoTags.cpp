/*
 * Lets the user edit a document's tags as chips in a text field that grows with its content. Typed
 * text stands between the chips until tokenize() turns it into chips; editingFinished() then leads
 * to commit(), which edits the document only when the titles differ from the stored ones. The
 * field knows titles alone, while the panel turns them into tags and back through
 * MxTagsTransformer and supplies the completions. In the other direction refresh() puts the
 * document's titles into the field unless it has the focus.
 */
#include "gui/inspector/MVInfoTags.h"

#include "core/documents/MxTagsTransformer.h"
#include "core/foundation/text/Localization.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStringListModel>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace kelvara {
namespace {

// A comma or a line break ends a title.
bool endsTitle(QChar c) { return c == u',' || c == u'\n' || c == QChar::ParagraphSeparator; }

// Gives the titles of chips and typed text in their order. A chip's title is taken whole, even
// with a comma in it, and texts on two sides of a chip are never joined.
QStringList titlesIn(const QList<ChipTokenField::Piece> &pieces)
{
    QStringList result;
    for (const ChipTokenField::Piece &piece : pieces) {
        if (piece.isToken) {
            result.append(piece.value.toString());
            continue;
        }
        QString text = piece.value.toString();
        text.remove(QChar::ObjectReplacementCharacter);
        // The added comma ends the last title, so the loop needs no extra step after it. "red, ,
        // blue" gives "red" and "blue"; the blank piece between is trimmed to nothing and dropped.
        text += u',';
        QString title;
        for (const QChar c : std::as_const(text)) {
            if (!endsTitle(c)) {
                title += c;
                continue;
            }
            if (const QString trimmed = std::exchange(title, QString()).trimmed(); !trimmed.isEmpty())
                result.append(trimmed);
        }
    }
    return result;
}

} // namespace

MVInfoTagsTokenField::MVInfoTagsTokenField(QWidget *parent)
    : ChipTokenField(parent), m_completer(new QCompleter(this)), m_completions(new QStringListModel(this))
{
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // No scroll bars, because updateHeight() makes the field as high as its text.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    m_completer->setModel(m_completions);
    m_completer->setWidget(this);
    // The model already holds just the titles to offer, so the completer must not filter them
    // again.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            &MVInfoTagsTokenField::insertCompletion);
}

QStringList MVInfoTagsTokenField::tokens() const { return titlesIn(pieces()); }

void MVInfoTagsTokenField::setTokens(const QStringList &titles)
{
    QList<Piece> chips;
    for (const QString &title : titles)
        chips.append({true, title});
    // Equal content is left untouched, which keeps the cursor where it is. Any typed piece makes
    // the lists differ.
    if (chips == pieces())
        return;
    setPieces(chips);
    moveCursor(QTextCursor::End);
}

void MVInfoTagsTokenField::tokenize()
{
    m_completer->popup()->hide();
    const QList<Piece> shown = pieces();
    // Text of blanks or commas alone counts as typed as well; titlesIn() finds no title in it, so
    // it disappears.
    const bool typed = std::any_of(shown.cbegin(), shown.cend(), [](const Piece &piece) { return !piece.isToken; });
    if (typed)
        setTokens(titlesIn(shown));
}

int MVInfoTagsTokenField::currentTokenStart() const
{
    const int position = textCursor().position();
    int start = position;
    // Walks back from the cursor to the nearest comma, line break or chip. With a chip at position
    // 0, "bl" typed after it and the cursor at 3, the start is 1. Text behind the cursor plays no
    // part.
    while (start > 0) {
        const QChar before = document()->characterAt(start - 1);
        if (endsTitle(before) || tokenAt(start - 1))
            break;
        --start;
    }
    return start;
}

QString MVInfoTagsTokenField::currentToken() const
{
    const int start = currentTokenStart();
    // A separate cursor makes the selection, so the one the user sees does not move.
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(textCursor().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText().trimmed();
}

// Rounded up, so that a fractional height does not cut off the last line.
int MVInfoTagsTokenField::textHeight() const { return int(std::ceil(document()->size().height())); }

void MVInfoTagsTokenField::keyPressEvent(QKeyEvent *event)
{
    if (isReadOnly()) {
        ChipTokenField::keyPressEvent(event);
        return;
    }
    if (m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
            // The completer sends keys to the field first and handles those left unaccepted. Taken
            // here, Return would turn the half-typed title into a chip instead of choosing the
            // offered one.
            event->ignore();
            return;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        tokenize();
        Q_EMIT editingFinished();
        return;
    }
    // A comma makes chips without ending the editing, so the document changes only later, at
    // Return or on leaving the field.
    if (event->text() == QStringLiteral(",")) {
        tokenize();
        return;
    }
    // The key goes in first, since the completions are sought for the text including it. Keys
    // without text, such as the arrows, leave the offer as it is.
    ChipTokenField::keyPressEvent(event);
    if (!event->text().isEmpty())
        updateCompletions();
}

void MVInfoTagsTokenField::focusOutEvent(QFocusEvent *event)
{
    ChipTokenField::focusOutEvent(event);
    // An opening popup takes the focus only for a while; making chips now would cut off a title
    // still being typed.
    if (event->reason() == Qt::PopupFocusReason || isReadOnly())
        return;
    tokenize();
    Q_EMIT editingFinished();
}

QMimeData *MVInfoTagsTokenField::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    // Copied chips become text such as "red, blue", the form titlesIn() splits into the same
    // titles, provided none contains a comma.
    mime->setText(titlesIn(selectedPieces()).join(QStringLiteral(", ")));
    return mime;
}

void MVInfoTagsTokenField::updateCompletions()
{
    const QString token = currentToken();
    const QStringList offered = token.isEmpty() || !completionsForSubstring ? QStringList()
                                                                             : completionsForSubstring(token);
    m_completions->setStringList(offered);
    if (offered.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    QRect rect = cursorRect();
    // The popup is half as wide as the field but at least 160 pixels: 200 for a field of 400, 160
    // for one of 300.
    rect.setWidth(std::max(160, width() / 2));
    m_completer->complete(rect);
}

void MVInfoTagsTokenField::insertCompletion(const QString &title)
{
    QTextCursor cursor = textCursor();
    // Selects from the cursor back to the start of the typed title, so "re" is removed before the
    // chip "red" takes its place.
    cursor.setPosition(currentTokenStart(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertPiece(cursor, {true, title});
    setTextCursor(cursor);
}

// --- The panel -------------------------------------------------------------------

QWidget *MVInfoTags::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    auto *header = new QLabel(lc(QStringLiteral("Tags")), content());
    header->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(header);
    m_field = new MVInfoTagsTokenField(content());
    header->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("tags"));
    m_field->completionsForSubstring = [this](const QString &substring) { return completions(substring); };
    layout->addWidget(m_field);
    // A new line of chips, typed or laid out at a new width, resizes the panel.
    connect(m_field->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &MVInfoTags::updateHeight);
    connect(m_field, &MVInfoTagsTokenField::editingFinished, this, &MVInfoTags::commit);
    updateHeight();
    return view;
}

QStringList MVInfoTags::completions(const QString &substring) const
{
    return tagCompletions(context().get(), substring);
}

void MVInfoTags::updateHeight()
{
    if (!m_field)
        return;
    // A text height of 60 gives a field of 62 and a panel of 98; a single short line gives the
    // smallest, 41 and 77. The 36 pixels are what the panel needs around the field.
    const int height = std::max(41, m_field->textHeight() + 2) + 36;
    m_field->setFixedHeight(height - 36);
    setPanelHeight(height);
}

void MVInfoTags::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // Replacing the chips while the user is in the field would lose what is being typed.
    if (!m_field->hasFocus())
        m_field->setTokens(MxTagsTransformer::titles(mxTags(*shown)));
    m_field->setReadOnly(isLocked());
    updateHeight();
}

void MVInfoTags::commit()
{
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const QStringList typed = m_field->tokens();
    // The order counts in this comparison, so the same titles in another order are an edit.
    if (typed == MxTagsTransformer::titles(mxTags(*shown))) {
        refresh();
        return;
    }
    edit(lc(QStringLiteral("Tags")), [&](DocumentSchema &document) {
        setMxTags(document, MxTagsTransformer::tags(document.managedObjectContext(), typed));
    });
    // Set directly, because after Return the field still has the focus and refresh() would pass it
    // over.
    m_field->setTokens(MxTagsTransformer::titles(mxTags(*shown)));
    updateHeight();
}

} // namespace kelvara
