/*
 * Implements inspector panels for a document's kind, one-line texts, notes, identifier and debug
 * dump. Each panel builds its widgets in loadView(); refresh() calls view() before it touches them
 * and then copies the document's values in. User changes go back through edit(): the kind as soon
 * as a segment is chosen, texts when editing ends. When a text edit is refused, the widget gets
 * the stored text back. Text the user is typing is protected from refreshes by focus checks.
 */
#include "gui/inspector/InfoTextPanels.h"

#include "core/documents/DocumentDebugInfo.h"
#include "core/documents/ReferenceNumbering.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/Library.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "gui/ui/AppDocTypeSegmentedControl.h"
#include "gui/ui/MVTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QStyle>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// Applies lc() itself, so callers pass the untranslated text, such as "Notes".
QLabel *headerLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(lc(text), parent);
    QFont font = label->font();
    font.setPointSizeF(10);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A panel view with a header line above its control, 41 pixels for the
// control plus the header.
QVBoxLayout *stackedContent(QWidget *content, const QString &header)
{
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    if (!header.isEmpty())
        layout->addWidget(headerLabel(header, content));
    return layout;
}

// The header above a panel's control names it (for assistive technology).
void nameByHeader(QVBoxLayout *layout, QWidget *control)
{
    // Finds the header only because stackedContent() adds it as the first item. With an empty
    // header the layout has no items yet at this point, and the control stays unnamed.
    if (auto *header = layout->count() ? qobject_cast<QLabel *>(layout->itemAt(0)->widget()) : nullptr)
        header->setBuddy(control);
}

} // namespace

// A notification about another field still matters here: for fieldKey "ident", a name of "amount"
// with a red "color" and a white "defaultColor" gives white, which takes an earlier highlight
// away.
std::optional<QColor> highlightColor(const QVariantMap &userInfo, const QString &fieldKey)
{
    if (userInfo.isEmpty())
        return std::nullopt;
    const QVariant color = userInfo.value(QStringLiteral("color"));
    // canConvert() looks at the type alone. A string that names no colour still passes it and
    // becomes an invalid QColor, so isValid() is needed as well.
    if (userInfo.value(QStringLiteral("name")).toString() == fieldKey && color.canConvert<QColor>()
        && color.value<QColor>().isValid())
        return color.value<QColor>();
    const QVariant fallback = userInfo.value(QStringLiteral("defaultColor"));
    if (fallback.canConvert<QColor>() && fallback.value<QColor>().isValid())
        return fallback.value<QColor>();
    return std::nullopt;
}

void setFieldBackground(QLineEdit *field, const QColor &color)
{
    // Changes a copy of the field's palette, so the other colour roles keep their values.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, color);
    field->setPalette(palette);
}

// --- Kind switch ------------------------------------------------------------

QWidget *MVInfoInOutDoc::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 20, 0, 0);
    m_control = new AppDocTypeSegmentedControl(content());
    m_control->setSegments(doctypeSegments());
    m_control->setAccessibleName(lc(QStringLiteral("Document Kind")));
    layout->addWidget(m_control);
    connect(m_control, &AppDocTypeSegmentedControl::segmentSelected, this, &MVInfoInOutDoc::choose);
    // The 20 is the top margin set on the layout above; the two have to change together.
    view->resize(view->width(), 20 + AppDocTypeSegmentedControl::kHeight);
    view->setFixedHeight(20 + AppDocTypeSegmentedControl::kHeight);
    return view;
}

QSet<QString> MVInfoInOutDoc::observedKeys() const
{
    return {QStringLiteral("doctype"), QStringLiteral("credit"), QStringLiteral("confirmed")};
}

void MVInfoInOutDoc::choose(int segment)
{
    // A number that stands for no segment ends here, before an edit is begun.
    const std::optional<DoctypeSegment> kind = doctypeSegmentFromRawValue(segment);
    if (!kind)
        return;
    edit(
        lc(QStringLiteral("Kind")),
        [kind](DocumentSchema &document) {
            // refresh() tests the document flag before the credit flag, so debit and credit must
            // clear it or the switch would go on showing a plain document. For a plain document
            // the credit flag is not set here, because it does not decide what is shown.
            switch (*kind) {
            case DoctypeSegment::document:
                setMxIsDocument(document, true);
                break;
            case DoctypeSegment::debit:
                setMxIsCredit(document, false);
                setMxIsDocument(document, false);
                break;
            case DoctypeSegment::credit:
                setMxIsCredit(document, true);
                setMxIsDocument(document, false);
                break;
            }
        },
        true);
    // Puts the switch back on the stored kind if the edit did not go through.
    refresh();
}

void MVInfoInOutDoc::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const DoctypeSegment segment = mxIsDocument(*shown) ? DoctypeSegment::document
                                   : mxIsCredit(*shown)  ? DoctypeSegment::credit
                                                         : DoctypeSegment::debit;
    m_control->setSelectedSegment(int(segment));
    const bool locked = isLocked();
    m_control->setEnabled(!locked);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_control->graphicsEffect());
    // The effect is made on the first refresh and then reused. The control owns it, and installing
    // another would delete this one.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_control);
        m_control->setGraphicsEffect(effect);
    }
    effect->setOpacity(locked ? 0.5 : 1.0);
}

// --- Text fields ------------------------------------------------------------

InfoTextFieldPanel::InfoTextFieldPanel(QString key, QString label, QObject *parent)
    : MxInfoPanel(parent), m_key(std::move(key)), m_label(std::move(label))
{
}

QWidget *InfoTextFieldPanel::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    QVBoxLayout *layout = stackedContent(content(), m_label);
    m_field = new MVTextField(content());
    m_field->setObjectName(m_key);
    nameByHeader(layout, m_field);
    layout->addWidget(m_field);
    // Qt emits editingFinished on Return and again when the focus leaves, so commit() can run
    // twice for one change. The second run finds the text already stored and returns.
    connect(m_field, &QLineEdit::editingFinished, this, &InfoTextFieldPanel::commit);
    // Measured after the header and the field are in the layout, since the size hint has to cover
    // both.
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

void InfoTextFieldPanel::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const QString text = shown->valueForKey(m_key).toString();
    // Keeps typed but uncommitted text when the document changes underneath. A focused field
    // without changes is still updated, and setText() resets its modified flag.
    if (!m_field->hasFocus() || !m_field->isModified())
        m_field->setText(text);
    // Read-only rather than disabled, so the text of a locked document can still be selected and
    // copied.
    m_field->setReadOnly(isLocked());
}

void InfoTextFieldPanel::commit()
{
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const QString text = m_field->text();
    const QVariant stored = shown->valueForKey(m_key);
    // An unset value reads as an empty string, so leaving an empty field empty starts no edit.
    if (text == stored.toString() && (stored.isValid() || text.isEmpty()))
        return;
    const QString key = m_key;
    if (!edit(m_label, [&](DocumentSchema &document) {
            // Empty text is stored as an invalid QVariant, so a cleared field becomes unset
            // instead of holding an empty string.
            document.setValue(document.entity().indexOf(key), text.isEmpty() ? QVariant() : QVariant(text));
        }))
        m_field->setText(stored.toString()); // refused: show what is stored
    // After Return the field may keep the focus. Without this reset refresh() would go on treating
    // the text as unsaved and would not update it.
    m_field->setModified(false);
}

InfoReference::InfoReference(QObject *parent)
    : InfoTextFieldPanel(QStringLiteral("reference"), QStringLiteral("Reference"), parent)
{
}

// Uses m_field directly, so the view must be loaded before observers are added. The next number is
// worked out here and not in refresh(), so it stays as it was until observers are added again. Qt
// shows a placeholder only while the field is empty, which hides it once a reference is there.
void InfoReference::addRepresentedObjectObservers()
{
    InfoTextFieldPanel::addRepresentedObjectObservers();
    const std::shared_ptr<Library> owner = library();
    const QString next = owner ? nextReferenceNumber(*owner) : QString();
    m_field->setPlaceholderText(lcc(QStringLiteral("%@ (will be set on confirm)"), {next}));
}

MVInfoTitle::MVInfoTitle(QObject *parent)
    : InfoTextFieldPanel(QStringLiteral("title"), QStringLiteral("Title"), parent)
{
}

// The notification centre holds the callback, so it is also withdrawn here for a panel destroyed
// while still attached.
MVInfoTitle::~MVInfoTitle()
{
    NotificationCenter::defaultCenter().removeObserver(m_highlight);
}

void MVInfoTitle::addRepresentedObjectObservers()
{
    InfoTextFieldPanel::addRepresentedObjectObservers();
    // The callback captures a guarded pointer to the field instead of the panel. The pointer turns
    // null when the field is deleted, and a late notification then does nothing.
    QPointer<MVTextField> field = m_field;
    m_highlight = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldUpdateValueHighlights), nullptr, NotificationCenter::Delivery::Main,
        [field](const Notification &notification) {
            if (!field)
                return;
            // Highlights address this field as "ident", not by the panel's own key "title".
            // Without a colour the background stays as it is.
            if (const std::optional<QColor> color = highlightColor(notification.userInfo, QStringLiteral("ident")))
                setFieldBackground(field, *color);
        });
}

void MVInfoTitle::removeRepresentedObjectObservers()
{
    // The exchange leaves an empty token behind, so the destructor does not hand in the same
    // registration a second time.
    NotificationCenter::defaultCenter().removeObserver(std::exchange(m_highlight, {}));
    InfoTextFieldPanel::removeRepresentedObjectObservers();
}

// --- Notes ------------------------------------------------------------------

int MVInfoNotesTextView::textHeight() const
{
    // A plain text document's layout gives its height in lines, not pixels, hence the
    // multiplication. Three lines with a line spacing of 16 give 48, and an empty text counts as
    // one line.
    const qreal lines = std::max<qreal>(1, document()->documentLayout()->documentSize().height());
    return int(lines * fontMetrics().lineSpacing());
}

void MVInfoNotesTextView::focusOutEvent(QFocusEvent *event)
{
    MVTextView::focusOutEvent(event);
    // Sent on each loss of focus, whether or not the text changed; commit() sorts out the
    // unchanged case.
    Q_EMIT editingFinished();
}

QWidget *MVInfoNotes::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    QVBoxLayout *layout = stackedContent(content(), QStringLiteral("Notes"));
    m_textView = new MVInfoNotesTextView(content());
    m_textView->setTag(200);
    nameByHeader(layout, m_textView);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_textView);
    connect(m_textView, &QPlainTextEdit::textChanged, this, &MVInfoNotes::updateHeight);
    connect(m_textView, &MVInfoNotesTextView::editingFinished, this, &MVInfoNotes::commit);
    // No textChanged has been emitted yet, so the first height is set by hand.
    updateHeight();
    return view;
}

void MVInfoNotes::updateHeight()
{
    if (!m_textView)
        return;
    // The 44 pixels are what the panel needs besides the text view. A text height of 48 gives
    // max(41, 56) + 44 = 100, of which the view gets 56; a height of 16 gives the minimum, 41 for
    // the view and 85 for the panel.
    const int height = std::max(41, m_textView->textHeight() + 8) + 44;
    m_textView->setFixedHeight(height - 44);
    setPanelHeight(height);
}

void MVInfoNotes::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const QString notes = shown->notes().value_or(QString());
    // While the view has the focus its text is left alone, edited or not. The comparison avoids a
    // needless setPlainText(), which would reset the cursor and the undo history.
    if (!m_textView->hasFocus() && m_textView->toPlainText() != notes)
        m_textView->setPlainText(notes);
    m_textView->setReadOnly(isLocked());
    updateHeight();
}

void MVInfoNotes::commit()
{
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const QString text = m_textView->toPlainText();
    // Missing notes and empty notes count as the same, so merely leaving an empty view starts no
    // edit.
    if (text == shown->notes().value_or(QString()))
        return;
    if (!edit(lc(QStringLiteral("Notes")), [&](DocumentSchema &document) {
            // Cleared notes are stored as no value, not as an empty string.
            document.setNotes(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        }))
        m_textView->setPlainText(shown->notes().value_or(QString()));
}

// --- Identifier ---------------------------------------------------------------

QWidget *MVInfoID::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 20, 0, 8);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(lc(QStringLiteral("ID")), content()));
    auto *row = new QFrame(content());
    row->setFrameShape(QFrame::StyledPanel);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(8, 4, 8, 4);
    m_uid = new QLabel(row);
    m_uid->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the label's width hint keeps a long uid from widening the panel; the stretch factor
    // below gives it the room the button leaves.
    m_uid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_copy = new QToolButton(row);
    m_copy->setAutoRaise(true);
    m_copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"),
                                     QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon)));
    m_copy->setToolTip(lc(QStringLiteral("Copy ID")));
    rowLayout->addWidget(m_uid, 1);
    rowLayout->addWidget(m_copy);
    layout->addWidget(row);
    connect(m_copy, &QToolButton::clicked, this, &MVInfoID::copyID);
    // Outside debug mode both date labels stay null, which refresh() uses as its test.
    if (mxIsDebug()) {
        m_created = new QLabel(content());
        m_updated = new QLabel(content());
        m_created->setForegroundRole(QPalette::PlaceholderText);
        m_updated->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(m_created);
        layout->addWidget(m_updated);
    }
    // Measured once with any date labels included. Hiding one later does not shrink the panel.
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

QSet<QString> MVInfoID::observedKeys() const
{
    return {QStringLiteral("uid"), QStringLiteral("dateCreated"), QStringLiteral("dateUpdated")};
}

void MVInfoID::refresh()
{
    view();
    const DocumentSchema *shown = document();
    // Without a document the label is emptied, whereas the editable panels leave their widgets
    // unchanged.
    m_uid->setText(shown ? shown->uid().value_or(QString()) : QString());
    if (!m_created)
        return;
    const auto line = [](QLabel *label, const QString &key, const std::optional<QDateTime> &date) {
        // A missing date hides its whole line, so no caption is left without a value.
        label->setVisible(date.has_value());
        if (date)
            label->setText(lc(key) + QStringLiteral(": ") + QLocale().toString(*date, QLocale::ShortFormat));
    };
    line(m_created, QStringLiteral("Created"), shown ? shown->dateCreated() : std::nullopt);
    line(m_updated, QStringLiteral("Updated"), shown ? shown->dateUpdated() : std::nullopt);
}

void MVInfoID::copyID()
{
    const DocumentSchema *shown = document();
    // The clipboard takes ownership of the data object, so it is not deleted here.
    auto *data = new QMimeData;
    data->setText(shown ? shown->uid().value_or(QString()) : QString());
    QGuiApplication::clipboard()->setMimeData(data);
}

// --- Debug ----------------------------------------------------------------------

QWidget *MVInfoDebug::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    QVBoxLayout *layout = stackedContent(content(), QStringLiteral("Debug"));
    m_text = new QPlainTextEdit(content());
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_text->setFont(font);
    layout->addWidget(m_text);
    // The height is fixed, so a longer dump scrolls inside the view.
    view->resize(view->width(), 320);
    view->setFixedHeight(320);
    return view;
}

QSet<QString> MVInfoDebug::observedKeys() const
{
    const QStringList &keys = documentDebugInfoKeys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

QString MVInfoDebug::info() const
{
    return documentDebugInfo(document());
}

void MVInfoDebug::refresh()
{
    view();
    // Replaces the whole text on each refresh. The view is read-only, so no typing can be lost.
    m_text->setPlainText(info());
}

} // namespace kelvara
