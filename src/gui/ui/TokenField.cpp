/*
 * Edits a template as literal strings and token chips, converting between the pieces of
 * ChipTokenField and lists of QVariant, where the variant's type tells text from token. The
 * clipboard and the binding both use the serialized form of that list. A click on a token with
 * options opens a menu; the choice rewrites that token and then queues the bound write. The
 * m_palette flag turns menus off and changes how tokens are labelled.
 */
#include "gui/ui/TokenField.h"

#include "core/exporter/TokenEditing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>

#include <utility>

namespace kelvara {
namespace {

// The token flag of a piece can be dropped here, because setObjects() rebuilds it from the type of
// the value.
QVariantList objectsOf(const QList<ChipTokenField::Piece> &pieces)
{
    QVariantList objects;
    for (const ChipTokenField::Piece &piece : pieces)
        objects.append(piece.value);
    return objects;
}

} // namespace

TokenField::TokenField(QWidget *parent) : ChipTokenField(parent)
{
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(3);
    connect(this, &QTextEdit::textChanged, this, &TokenField::objectsEdited);
}

QSize TokenField::sizeHint() const
{
    // Only the font counts, not the text: metrics 16 pixels high give a hint of 320 by 30.
    const QFontMetrics metrics(font());
    return QSize(320, metrics.height() + 14);
}

void TokenField::setReadOnlyPalette(bool palette)
{
    m_palette = palette;
    setReadOnly(palette);
    setFrameShape(palette ? QFrame::NoFrame : QFrame::StyledPanel);
    // setReadOnly() sets interaction flags of its own, so these must come after it or they would
    // be overwritten.
    setTextInteractionFlags(palette ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                    : Qt::TextEditorInteraction);
    viewport()->update();
}

QString TokenField::displayText(const MVToken &token) const
{
    return m_palette ? token.title : tokenDisplayString(token);
}

QString TokenField::tokenText(const QVariant &value) const
{
    const MVToken token = value.value<MVToken>();
    QString text = displayText(token);
    if (!m_palette && tokenHasMenu(token))
        text += QStringLiteral(" ▾");
    return text;
}

void TokenField::insertObjects(QTextCursor &cursor, const QVariantList &objects)
{
    for (const QVariant &object : objects) {
        // A variant that is neither an MVToken nor a QString is skipped, not converted;
        // setObjects() keeps the same rule.
        if (object.typeId() == qMetaTypeId<MVToken>())
            insertPiece(cursor, {true, object});
        else if (object.typeId() == QMetaType::QString)
            insertPiece(cursor, {false, object});
    }
}

void TokenField::setObjects(const QVariantList &objects)
{
    QList<Piece> pieces;
    for (const QVariant &object : objects) {
        if (object.typeId() == qMetaTypeId<MVToken>())
            pieces.append({true, object});
        else if (object.typeId() == QMetaType::QString)
            pieces.append({false, object});
    }
    setPieces(pieces);
}

QVariantList TokenField::objects() const { return objectsOf(pieces()); }

QVariantList TokenField::selectedObjects() const { return objectsOf(selectedPieces()); }

QMimeData *TokenField::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(mimeType), mxKelvaraDataSerialize(selectedObjects()).toUtf8());
    return mime;
}

bool TokenField::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(QString::fromLatin1(mimeType)) || source->hasText();
}

void TokenField::insertFromMimeData(const QMimeData *source)
{
    QTextCursor cursor = textCursor();
    if (source->hasFormat(QString::fromLatin1(mimeType))) {
        const std::optional<QVariant> read =
            mxKelvaraDataUnserialize(QString::fromUtf8(source->data(QString::fromLatin1(mimeType))));
        // Data in the token format that does not parse to a list inserts nothing; the plain text
        // is not tried instead.
        if (!read || read->typeId() != QMetaType::QVariantList)
            return;
        insertObjects(cursor, read->toList());
    } else if (source->hasText()) {
        QString text = source->text();
        // Keeps the field on one line: "a" and "b" on two lines arrive as "a b".
        text.replace(u'\n', u' ');
        cursor.insertText(text, QTextCharFormat());
    }
    // textCursor() returned a copy, so the caret moves only once it is put back.
    setTextCursor(cursor);
}

void TokenField::keyPressEvent(QKeyEvent *event)
{
    // One line: Return ends editing, as in a text field.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored event goes on to the parent widget, so a dialog can still react to Return.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void TokenField::mousePressEvent(QMouseEvent *event)
{
    if (!m_palette && event->button() == Qt::LeftButton) {
        if (const std::optional<int> position = tokenPositionAt(event->position().toPoint())) {
            // Only a press that opened a menu is consumed; otherwise the editor places the caret
            // as usual.
            if (showMenuForTokenAt(*position, event->globalPosition().toPoint())) {
                event->accept();
                return;
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

QMenu *TokenField::showMenuForTokenAt(int position, const QPoint &globalPos)
{
    if (m_palette)
        return nullptr;
    const std::optional<QVariant> value = tokenAt(position);
    if (!value)
        return nullptr;
    const MVToken token = value->value<MVToken>();
    const QList<TokenOption> options = tokenOptions(token.className);
    // With fewer than two options there is nothing to choose, and null tells mousePressEvent() to
    // treat the click normally.
    if (options.size() < 2)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const TokenOption &option : options) {
        QAction *action = menu->addAction(option.title);
        action->setData(option.id);
        action->setCheckable(true);
        action->setChecked(token.option && *token.option == option.id);
        action->setEnabled(true);
    }
    QPointer<TokenField> guard(this);
    connect(menu, &QMenu::triggered, this, [guard, position](QAction *action) {
        if (!guard)
            return;
        // Looked up again by position, since the text may have changed while the menu was open; if
        // no token is there now, the choice is dropped.
        const std::optional<QVariant> chosen = guard->tokenAt(position);
        if (!chosen)
            return;
        MVToken chosenToken = chosen->value<MVToken>();
        chosenToken.option = action->data().toString();
        guard->setTokenAt(position, QVariant::fromValue(chosenToken));
        guard->setObjects(guard->objects()); // every token drawn with its new text
        // The bound write waits until the menu has gone.
        QTimer::singleShot(0, guard, [guard] {
            // Serialized when the timer fires, not when the choice was made, so the write carries
            // the text as it stands then.
            if (guard && guard->m_binding)
                guard->m_binding(mxKelvaraDataSerialize(guard->objects()));
        });
    });
    m_menu = menu;
    // popup() returns at once, so a choice arrives later through triggered; m_menu becomes null by
    // itself when the menu is destroyed.
    menu->popup(globalPos);
    return menu;
}

} // namespace kelvara

