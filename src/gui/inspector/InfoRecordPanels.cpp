#include "gui/inspector/InfoRecordPanels.h"

#include "core/foundation/text/Localization.h"
#include "core/library/MxTagsTransformer.h"
#include "core/model/ContactAssignment.h"
#include "core/model/Context.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/CategorySchema.h"
#include "gui/inspector/MVComboBox.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// Trimmed of white space other than line breaks.
QString trimmedKeepingNewlines(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QLabel *panelHeader(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(lc(text), parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// --- Contact and category -------------------------------------------------------

InfoLinkPanel::InfoLinkPanel(Link link, QObject *parent) : MxInfoPanel(parent), m_link(link) {}

QWidget *InfoLinkPanel::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(panelHeader(m_link == Link::contact ? QStringLiteral("Contact") : QStringLiteral("Category"),
                                  content()));
    m_comboBox = new MVComboBox(content());
    m_comboBox->setObjectName(m_link == Link::contact ? QStringLiteral("contact") : QStringLiteral("category"));
    m_comboBox->action = [this](const QString &text) { doSetValue(text); };
    layout->addWidget(m_comboBox);
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

void InfoLinkPanel::addRepresentedObjectObservers()
{
    view();
    m_comboBox->setSource(context(), m_link == Link::contact ? QStringLiteral("ContactSchema")
                                                             : QStringLiteral("CategorySchema"));
    m_comboBox->setRepresentedObject(documentUid(),
                                     m_link == Link::contact ? QStringLiteral("contact") : QStringLiteral("category"));
    MxInfoPanel::addRepresentedObjectObservers();
}

void InfoLinkPanel::removeRepresentedObjectObservers()
{
    MxInfoPanel::removeRepresentedObjectObservers();
    if (m_comboBox) {
        m_comboBox->setRepresentedObject({}, {});
        m_comboBox->setSource(nullptr, {});
    }
}

QSet<QString> InfoLinkPanel::observedKeys() const
{
    return {m_link == Link::contact ? QStringLiteral("contact") : QStringLiteral("category"),
            QStringLiteral("confirmed")};
}

QSet<QString> InfoLinkPanel::observedEntities() const
{
    return {m_link == Link::contact ? QStringLiteral("ContactSchema") : QStringLiteral("CategorySchema")};
}

void InfoLinkPanel::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    m_comboBox->reloadTitles();
    const std::optional<QString> title = m_link == Link::contact ? mxContactTitle(*shown) : mxCategoryTitle(*shown);
    m_comboBox->showTitle(title.value_or(QString()));
    m_comboBox->setEnabled(!isLocked());
}

void InfoLinkPanel::doSetValue(const QString &text)
{
    const QString trimmed = trimmedKeepingNewlines(text);
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // Nothing to do when the text names what the document has already.
    const std::optional<QString> current = m_link == Link::contact ? mxContactTitle(*shown) : mxCategoryTitle(*shown);
    if (trimmed == current.value_or(QString()))
        return;
    if (m_link == Link::contact) {
        edit(lc(QStringLiteral("Contact")), [&](DocumentSchema &document) {
            if (trimmed.isEmpty())
                mxSetContact(document, std::nullopt);
            else
                mxAssignContactWithTitle(document, trimmed);
        });
    } else {
        edit(
            lc(QStringLiteral("Category")),
            [&](DocumentSchema &document) {
                if (trimmed.isEmpty()) {
                    document.setCategory(std::nullopt);
                    return;
                }
                if (auto *category = dynamic_cast<CategorySchema *>(mxAssignByTitleWithEntityName(
                        document, QStringLiteral("CategorySchema"), trimmed)))
                    document.setCategory(category->uid());
            },
            true);
    }
    refresh();
}

// --- Tags ---------------------------------------------------------------------

MVInfoTagsTokenField::MVInfoTagsTokenField(QWidget *parent)
    : MVTextView(parent), m_completer(new QCompleter(this)), m_completions(new QStringListModel(this))
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_completer->setModel(m_completions);
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            &MVInfoTagsTokenField::insertCompletion);
}

QStringList MVInfoTagsTokenField::tokens() const
{
    QStringList result;
    for (const QString &piece : toPlainText().split(u',')) {
        const QString token = piece.trimmed();
        if (!token.isEmpty())
            result.append(token);
    }
    return result;
}

void MVInfoTagsTokenField::setTokens(const QStringList &titles)
{
    const QString text = titles.join(QStringLiteral(", "));
    if (text != toPlainText())
        setPlainText(text);
}

QString MVInfoTagsTokenField::currentToken() const
{
    const QString before = toPlainText().left(textCursor().position());
    return before.mid(before.lastIndexOf(u',') + 1).trimmed();
}

int MVInfoTagsTokenField::textHeight() const
{
    const qreal lines = std::max<qreal>(1, document()->documentLayout()->documentSize().height());
    return int(lines * fontMetrics().lineSpacing());
}

void MVInfoTagsTokenField::keyPressEvent(QKeyEvent *event)
{
    if (m_completer->popup()->isVisible()) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
            event->ignore();
            return;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT editingFinished();
        return;
    }
    MVTextView::keyPressEvent(event);
    if (!event->text().isEmpty())
        updateCompletions();
}

void MVInfoTagsTokenField::focusOutEvent(QFocusEvent *event)
{
    MVTextView::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        Q_EMIT editingFinished();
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
    rect.setWidth(std::max(160, width() / 2));
    m_completer->complete(rect);
}

void MVInfoTagsTokenField::insertCompletion(const QString &title)
{
    QString text = toPlainText();
    const int position = textCursor().position();
    const int start = int(text.left(position).lastIndexOf(u',') + 1);
    const QString replacement = (start > 0 ? QStringLiteral(" ") : QString()) + title + QStringLiteral(", ");
    text.replace(start, position - start, replacement);
    setPlainText(text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(start + int(replacement.size()));
    setTextCursor(cursor);
}

QWidget *MVInfoTags::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(panelHeader(QStringLiteral("Tags"), content()));
    m_field = new MVInfoTagsTokenField(content());
    m_field->setObjectName(QStringLiteral("tags"));
    m_field->completionsForSubstring = [this](const QString &substring) { return completions(substring); };
    layout->addWidget(m_field);
    connect(m_field, &QPlainTextEdit::textChanged, this, &MVInfoTags::updateHeight);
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
    if (typed == MxTagsTransformer::titles(mxTags(*shown))) {
        refresh();
        return;
    }
    edit(lc(QStringLiteral("Tags")), [&](DocumentSchema &document) {
        setMxTags(document, MxTagsTransformer::tags(document.managedObjectContext(), typed));
    });
    m_field->setTokens(MxTagsTransformer::titles(mxTags(*shown)));
    updateHeight();
}

} // namespace kelvara
