/*
 * Edits a line of text mixed with tokens in a QTextEdit. A token is one object replacement
 * character whose format carries the MVToken, and TokenChip measures and draws it. insertObjects()
 * turns a list of strings and tokens into document content and objectsBetween() turns it back,
 * which serves loading, reading, copying and pasting. The m_palette flag switches between an
 * editable field and a read-only display with plain titles and no menus. A menu choice goes into
 * the document first and then to m_binding.
 */
#include "gui/exporter/TokenField.h"

#include "core/exporter/TokenEditing.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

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
    explicit TokenChip(TokenField &field) : QObject(&field), m_field(field) {}

    // Example: a text 40 wide gives a chip object 54 wide. drawObject() takes 1 off each side for
    // the outline, then 6 on the left and 4 on the right, which leaves 42.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QFontMetricsF metrics(m_field.font());
        const QString text = m_field.displayText(format.property(tokenProperty).value<MVToken>());
        return QSizeF(metrics.horizontalAdvance(text) + 14, metrics.height() + 2);
    }

    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        const MVToken token = format.property(tokenProperty).value<MVToken>();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF chip = rect.adjusted(1, 1, -1, -1);
        QPainterPath path;
        path.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter->fillPath(path, QColor(0xd6, 0xe4, 0xf7));
        painter->setPen(QColor(0x9d, 0xb8, 0xe0));
        painter->drawPath(path);
        painter->setPen(m_field.palette().color(QPalette::Text));
        QString text = m_field.displayText(token);
        if (!m_field.isReadOnlyPalette() && tokenHasMenu(token))
            text += QStringLiteral(" ▾");
        painter->drawText(chip.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        painter->restore();
    }

private:
    TokenField &m_field;
};

} // namespace

TokenField::TokenField(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    document()->setDocumentMargin(3);
    // Registered with this document's layout alone; a field given another document would draw no
    // chips until a handler is registered there too.
    document()->documentLayout()->registerHandler(tokenObjectType, new TokenChip(*this));
    connect(this, &QTextEdit::textChanged, this, &TokenField::objectsEdited);
}

QSize TokenField::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(320, metrics.height() + 14);
}

void TokenField::setReadOnlyPalette(bool palette)
{
    m_palette = palette;
    setReadOnly(palette);
    setFrameShape(palette ? QFrame::NoFrame : QFrame::StyledPanel);
    // Set after setReadOnly(), which resets these flags; in the other order a palette would lose
    // keyboard selection.
    setTextInteractionFlags(palette ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                    : Qt::TextEditorInteraction);
    viewport()->update();
}

QString TokenField::displayText(const MVToken &token) const
{
    return m_palette ? token.title : tokenDisplayString(token);
}

// Writes strings as plain text and a token as one character, skipping values of other types.
// "Invoice ", a token and ".pdf" make 8 + 1 + 4 = 13 characters.
void TokenField::insertObjects(QTextCursor &cursor, const QVariantList &objects)
{
    for (const QVariant &object : objects) {
        if (object.typeId() == qMetaTypeId<MVToken>()) {
            QTextCharFormat format;
            format.setObjectType(tokenObjectType);
            format.setProperty(tokenProperty, object);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
            // Without the reset, text typed right after a pasted token could take on its object
            // format.
            cursor.setCharFormat(QTextCharFormat());
        } else if (object.typeId() == QMetaType::QString) {
            cursor.insertText(object.toString(), QTextCharFormat());
        }
    }
}

// Replaces the content with signals blocked, so loading a value does not emit objectsEdited as an
// edit by the user would.
void TokenField::setObjects(const QVariantList &objects)
{
    const QSignalBlocker blocker(this);
    clear();
    QTextCursor cursor(document());
    insertObjects(cursor, objects);
    viewport()->update();
}

// Collects what lies between two document positions, cutting fragments to the range and joining
// neighbouring text into one string. For "AB", a token and "C", the range 1 to 4 gives "B", the
// token and "C"; an empty range gives an empty list.
QVariantList TokenField::objectsBetween(int start, int end) const
{
    QVariantList result;
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            const QString part = fragment.text().mid(from - fragment.position(), to - from);
            if (fragment.charFormat().objectType() == tokenObjectType) {
                if (!text.isEmpty())
                    result.append(std::exchange(text, QString()));
                // Neighbouring tokens with equal formats can share one fragment, so every
                // character of it yields its own token.
                for (qsizetype i = 0; i < part.size(); ++i)
                    result.append(fragment.charFormat().property(tokenProperty));
            } else {
                text += part;
            }
        }
    }
    if (!text.isEmpty())
        result.append(text);
    return result;
}

// characterCount() includes the final block separator; objectsBetween() cuts the range to the
// fragments, so the extra position adds nothing.
QVariantList TokenField::objects() const { return objectsBetween(0, document()->characterCount()); }

QVariantList TokenField::selectedObjects() const
{
    const QTextCursor cursor = textCursor();
    return objectsBetween(cursor.selectionStart(), cursor.selectionEnd());
}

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

// The own format comes first because it keeps tokens whole; data that cannot be read as a list
// leaves the field as it was. In plain text, line feeds become spaces to stay on one line.
void TokenField::insertFromMimeData(const QMimeData *source)
{
    QTextCursor cursor = textCursor();
    if (source->hasFormat(QString::fromLatin1(mimeType))) {
        const std::optional<QVariant> read =
            mxKelvaraDataUnserialize(QString::fromUtf8(source->data(QString::fromLatin1(mimeType))));
        if (!read || read->typeId() != QMetaType::QVariantList)
            return;
        insertObjects(cursor, read->toList());
    } else if (source->hasText()) {
        QString text = source->text();
        text.replace(u'\n', u' ');
        cursor.insertText(text, QTextCharFormat());
    }
    setTextCursor(cursor);
}

void TokenField::keyPressEvent(QKeyEvent *event)
{
    // One line: Return ends editing, as in a text field.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key goes on to the parent widget, where a dialog can use it for its default
        // button.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

// Finds the token under a point. The hit test gives the nearest gap between characters, so a token
// at 5 is reported as 5 from its left half and 6 from its right; hit and hit - 1 are therefore
// both tried. The fuzzy test also answers for points beside the text, so x is checked against the
// token's edges.
std::optional<int> TokenField::tokenPositionAt(const QPoint &point) const
{
    // hitTest() takes document coordinates, so the scroll offset is added; cursorRect() below
    // gives viewport coordinates, which are compared with the bare point.
    const int hit = document()->documentLayout()->hitTest(point + QPoint(horizontalScrollBar()->value(), 0),
                                                          Qt::FuzzyHit);
    for (int position : {hit, hit - 1}) {
        if (position < 0)
            continue;
        QTextCursor cursor(document());
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        if (cursor.selectedText() != QString(QChar::ObjectReplacementCharacter))
            continue;
        QTextCursor start(document());
        start.setPosition(position);
        QTextCursor end(document());
        end.setPosition(position + 1);
        const int x0 = cursorRect(start).left();
        const int x1 = cursorRect(end).left();
        if (point.x() >= x0 && point.x() <= x1)
            return position;
    }
    return std::nullopt;
}

void TokenField::mousePressEvent(QMouseEvent *event)
{
    if (!m_palette && event->button() == Qt::LeftButton) {
        if (const std::optional<int> position = tokenPositionAt(event->position().toPoint())) {
            if (showMenuForTokenAt(*position, event->globalPosition().toPoint())) {
                event->accept();
                return;
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

// Returns null when there is nothing to choose: in a palette, at a character that is no token, or
// with fewer than two options. popup() does not block, so the caller gets the menu while it is
// open.
QMenu *TokenField::showMenuForTokenAt(int position, const QPoint &globalPos)
{
    if (m_palette)
        return nullptr;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat format = cursor.charFormat();
    // The format of a selection is that of its last character.
    if (format.objectType() != tokenObjectType)
        return nullptr;
    const MVToken token = format.property(tokenProperty).value<MVToken>();
    const QList<TokenOption> options = tokenOptions(token.className);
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
        QTextCursor chosen(guard->document());
        chosen.setPosition(position);
        chosen.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextCharFormat changed = chosen.charFormat();
        // The token is read again from the document and only its option changes; the position must
        // still be that of the token.
        MVToken chosenToken = changed.property(tokenProperty).value<MVToken>();
        chosenToken.option = action->data().toString();
        changed.setProperty(tokenProperty, QVariant::fromValue(chosenToken));
        chosen.setCharFormat(changed);
        guard->setObjects(guard->objects()); // every token drawn with its new text
        // The bound write waits until the menu has gone.
        QTimer::singleShot(0, guard, [guard] {
            // The field may be gone when the timer fires, and m_binding may be unset, so both are
            // checked here.
            if (guard && guard->m_binding)
                guard->m_binding(mxKelvaraDataSerialize(guard->objects()));
        });
    });
    m_menu = menu;
    menu->popup(globalPos);
    return menu;
}

} // namespace kelvara

#include "TokenField.moc"
