/*
 * Lets the user write a support request with attachments, then sends it or saves it as a folder.
 * Both ways pass canSend(), beginSending() and finishSending(); what differs is the work in
 * between. m_isSending and m_sendResult describe the progress, and updateState() derives the
 * buttons, the error line and the cover from them, so it has to follow a change of either.
 * Attachments from the file dialog, a drop or an action button all go through addAttachments().
 * The functions in the environment, where set, replace the file dialogs, the service and the
 * opening of files.
 */
#include "gui/support/SupportFormView.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/files/PrivateTemporaryFolder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "gui/support/SupportSymbols.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// beginSending() saves all three and loadSavedFields() reads them back. Only the message is
// removed after a success, so the email and name are there for the next request.
const QString kEmailKey = QStringLiteral("SupportFormEmail");
const QString kNameKey = QStringLiteral("SupportFormName");
const QString kMessageKey = QStringLiteral("SupportFormMessage");

QLabel *secondaryLabel(const QString &text)
{
    // The labels here get no parent; the layout they are added to gives them one.
    auto *label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A file name that keeps its beginning and end when space runs short.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QString text) : m_text(std::move(text))
    {
        // Ignoring the width hint lets the row become narrower than the file name. Otherwise a
        // long name would widen the whole form.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(60);
        setText(m_text);
        setToolTip(m_text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Shortened from the full name each time, not from the text shown, so a wider label gets
        // its letters back.
        setText(fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
};

// One attachment of the list; a double click anywhere on it opens it.
class AttachmentRow : public QFrame
{
public:
    // `open` is kept for the double click, while `remove` goes straight into the button's
    // connection.
    AttachmentRow(const SupportAttachment &attachment, std::function<void()> open, std::function<void()> remove)
        : m_open(std::move(open))
    {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::AlternateBase);
        setFrameShape(QFrame::StyledPanel);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        auto *icon = new QLabel;
        icon->setPixmap(symbolIcon(SupportFormView::iconName(attachment.mimeType)).pixmap(16, 16));
        row->addWidget(icon);
        row->addWidget(new ElidedLabel(attachment.filename), 1);
        // Sizes count in steps of 1000 with one decimal: 1500000 bytes show as 1.5 MB in an
        // English locale.
        row->addWidget(secondaryLabel(QLocale().formattedDataSize(attachment.data.size(), 1, QLocale::DataSizeSIFormat)));
        auto *removeButton = new QToolButton;
        removeButton->setObjectName(QStringLiteral("removeAttachment"));
        removeButton->setAutoRaise(true);
        removeButton->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
        connect(removeButton, &QToolButton::clicked, this, std::move(remove));
        row->addWidget(removeButton);
    }

protected:
    // The icon and the labels do not handle mouse events, so a double click on them arrives here.
    // The remove button keeps its own clicks.
    void mouseDoubleClickEvent(QMouseEvent *) override { m_open(); }

private:
    std::function<void()> m_open;
};

// The dashed frame shown while files are dragged over the form.
class DropHighlight : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        QPen pen(accent, 2, Qt::CustomDashLine);
        pen.setDashPattern({4, 4}); // 8 points of dash and gap at a width of 2
        // The pen has already copied the opaque colour, so only the fill becomes nearly
        // transparent.
        accent.setAlphaF(0.05f);
        painter.setPen(pen);
        painter.setBrush(accent);
        // The inset of 5 keeps the 2 wide line inside the widget, where it is not cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 8, 8);
    }
};

} // namespace

// The defaults are chosen from the member m_environment, because the parameter has been moved from
// by then. The parts are built before updateState() runs, as that method uses the buttons, the
// error label and the cover without checking them.
SupportFormView::SupportFormView(SupportFormConfig config, std::function<void()> onDismiss, Environment environment,
                                 QWidget *parent)
    : QWidget(parent),
      m_config(std::move(config)),
      m_onDismiss(std::move(onDismiss)),
      m_environment(std::move(environment)),
      m_defaults(m_environment.defaults ? *m_environment.defaults : UserDefaults::standard())
{
    setMinimumSize(520, 480);
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(makeForm());
    layout->addWidget(scroll, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(makeButtonBar());

    // The highlight and the cover lie over the form and belong to no layout; resizeEvent() gives
    // them their size.
    m_dropHighlight = new DropHighlight(this);
    // The frame is only painted, so mouse events have to go to the form beneath it.
    m_dropHighlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropHighlight->hide();
    makeCover();
    updateAttachmentRows();
    updateState();
}

SupportFormView::~SupportFormView() = default;

// `key` is a localization key and not the text to show; the box takes over the field.
QWidget *SupportFormView::labelled(const QString &key, QWidget *field)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(secondaryLabel(lc(key)));
    column->addWidget(field);
    return box;
}

QWidget *SupportFormView::makeForm()
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(lc(QStringLiteral("support.form.email.placeholder")));
    // This only guides on-screen keyboards and checks nothing; canSend() asks no more than that
    // the field is not empty.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(labelled(QStringLiteral("support.form.email"), m_email));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(lc(QStringLiteral("support.form.name.placeholder")));
    column->addWidget(labelled(QStringLiteral("support.form.name"), m_name));

    auto *message = new QWidget;
    auto *messageColumn = new QVBoxLayout(message);
    messageColumn->setContentsMargins(0, 0, 0, 0);
    messageColumn->setSpacing(4);
    messageColumn->addWidget(secondaryLabel(lc(QStringLiteral("support.form.message"))));
    // A hint made of blanks only counts as none and gets no box.
    const QString hint = m_config.messageHint.trimmed();
    if (!hint.isEmpty()) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("messageHint"));
        box->setStyleSheet(QStringLiteral("#messageHint { background: rgba(255, 149, 0, 26); border-radius: 6px; }"
                                          "#messageHint QLabel { color: rgb(201, 106, 0); }"));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        auto *icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new QLabel(hint);
        text->setObjectName(QStringLiteral("messageHintText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        messageColumn->addWidget(box);
    }
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setMinimumHeight(120);
    // Tab moves on to the next control instead of being typed into the message.
    m_message->setTabChangesFocus(true);
    messageColumn->addWidget(m_message);
    column->addWidget(message);

    auto *header = new QHBoxLayout;
    header->addWidget(secondaryLabel(lc(QStringLiteral("support.form.attachments"))));
    header->addStretch(1);
    for (const SupportAttachmentAction &action : std::as_const(m_config.attachmentActions)) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("attachmentAction"));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setText(action.title);
        button->setIcon(symbolIcon(action.icon));
        connect(button, &QToolButton::clicked, this,
                [this, button, provider = action.provider, asyncProvider = action.asyncProvider] {
                    // An action with both kinds of provider uses the direct one. One with neither
                    // leaves the click without effect.
                    if (provider) {
                        addAttachments(provider());
                        return;
                    }
                    if (!asyncProvider)
                        return;
                    // One run at a time; the button comes back with the attachments.
                    button->setEnabled(false);
                    // The files may arrive after the form has gone, so form and button are each
                    // checked on their own. The provider must call back even without a result, or
                    // the button stays disabled.
                    asyncProvider(this, [self = QPointer<SupportFormView>(this),
                                         shown = QPointer<QToolButton>(button)](const QList<SupportAttachment> &files) {
                        if (shown)
                            shown->setEnabled(true);
                        if (self)
                            self->addAttachments(files);
                    });
                });
        header->addWidget(button);
    }
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("addAttachments"));
    add->setAutoRaise(true);
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setText(lc(QStringLiteral("support.form.attachments.add")));
    add->setIcon(symbolIcon(QStringLiteral("plus")));
    connect(add, &QToolButton::clicked, this, &SupportFormView::pickFiles);
    header->addWidget(add);
    column->addLayout(header);

    m_dropHint = secondaryLabel(lc(QStringLiteral("support.form.attachments.drop")));
    m_dropHint->setAlignment(Qt::AlignCenter);
    m_dropHint->setContentsMargins(0, 12, 0, 12);
    column->addWidget(m_dropHint);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    column->addLayout(m_rows);

    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("sendError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: rgb(215, 0, 21);"));
    column->addWidget(m_errorLabel);
    column->addStretch(1);

    // Connected last and with the fields still empty. A text set before the button bar and the
    // cover exist would call updateState() too early. The name is not connected because canSend()
    // does not depend on it.
    connect(m_email, &QLineEdit::textChanged, this, &SupportFormView::updateState);
    connect(m_message, &QPlainTextEdit::textChanged, this, &SupportFormView::updateState);
    return form;
}

QWidget *SupportFormView::makeButtonBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 16, 16, 16);
    m_saveButton = new QPushButton(lc(QStringLiteral("support.form.saveFolder")));
    m_saveButton->setObjectName(QStringLiteral("saveFolder"));
    m_saveButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, &SupportFormView::saveAsFolder);
    row->addWidget(m_saveButton);
    row->addStretch(1);
    auto *cancel = new QPushButton(lc(QStringLiteral("support.form.cancel")));
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    // Escape goes through the Cancel button, so there is one way of dismissing, and it works
    // wherever the focus is in the window.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cancel, &QPushButton::click);
    row->addWidget(cancel);
    m_sendButton = new QPushButton(lc(QStringLiteral("support.form.send")));
    m_sendButton->setObjectName(QStringLiteral("send"));
    m_sendButton->setDefault(true);
    connect(m_sendButton, &QPushButton::clicked, this, &SupportFormView::send);
    row->addWidget(m_sendButton);
    return bar;
}

// Builds the two pages laid over the form: index 0 while sending, index 1 after a success.
// updateState() picks them by these numbers, so the order in which they are added matters.
QWidget *SupportFormView::makeCover()
{
    m_cover = new QStackedWidget(this);
    m_cover->setObjectName(QStringLiteral("cover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setBackgroundRole(QPalette::Window);

    auto *sending = new QWidget;
    auto *sendingColumn = new QVBoxLayout(sending);
    sendingColumn->setSpacing(16);
    sendingColumn->addStretch(1);
    auto *spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    spinner->setTextVisible(false);
    sendingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *sendingText = secondaryLabel(lc(QStringLiteral("support.form.sending")));
    QFont headline = sendingText->font();
    headline.setBold(true);
    sendingText->setFont(headline);
    sendingColumn->addWidget(sendingText, 0, Qt::AlignHCenter);
    sendingColumn->addStretch(1);
    m_cover->addWidget(sending);

    auto *success = new QWidget;
    auto *successColumn = new QVBoxLayout(success);
    successColumn->setContentsMargins(20, 20, 20, 20);
    successColumn->setSpacing(16);
    successColumn->addStretch(1);
    auto *check = new QLabel;
    check->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill")).pixmap(48, 48));
    successColumn->addWidget(check, 0, Qt::AlignHCenter);
    m_successTitle = new QLabel;
    m_successTitle->setObjectName(QStringLiteral("successTitle"));
    m_successTitle->setFont(headline);
    successColumn->addWidget(m_successTitle, 0, Qt::AlignHCenter);
    m_successDetail = secondaryLabel(QString());
    m_successDetail->setObjectName(QStringLiteral("successDetail"));
    m_successDetail->setWordWrap(true);
    m_successDetail->setAlignment(Qt::AlignCenter);
    m_successDetail->setFixedWidth(380);
    m_successDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    successColumn->addWidget(m_successDetail, 0, Qt::AlignHCenter);
    if (m_config.helpURL) {
        // The address is encoded and then escaped for HTML, so an "&" in its query becomes "&amp;"
        // and cannot break the link's markup.
        auto *help = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                    .arg(m_config.helpURL->toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                         lc(QStringLiteral("support.form.success.help")).toHtmlEscaped()));
        help->setObjectName(QStringLiteral("helpLink"));
        help->setOpenExternalLinks(true);
        successColumn->addWidget(help, 0, Qt::AlignHCenter);
    }
    auto *ok = new QPushButton(lc(QStringLiteral("OK")));
    ok->setObjectName(QStringLiteral("ok"));
    connect(ok, &QPushButton::clicked, this, [this] {
        // The result is cleared first, which takes the cover away. The callback comes last, since
        // the owner may get rid of the form there.
        m_sendResult.reset();
        updateState();
        if (m_onDismiss)
            m_onDismiss();
    });
    successColumn->addSpacing(4);
    successColumn->addWidget(ok, 0, Qt::AlignHCenter);
    successColumn->addStretch(1);
    m_cover->addWidget(success);
    m_cover->hide();
    return m_cover;
}

// The fields are filled at the first show and not in the constructor, so m_loadedState stays empty
// until then. Spontaneous events come from the window system, such as a restored window, and load
// nothing.
void SupportFormView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once: a form hidden for a while (during a screenshot) keeps what the user wrote.
    if (!event->spontaneous() && !m_loadedState)
        loadSavedFields();
}

void SupportFormView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_dropHighlight->setGeometry(rect());
    m_cover->setGeometry(rect());
}

// Fills the form, each field from the first source that has something: the saved value, then the
// configuration's. A message kept from an unsuccessful send therefore wins over initialBody.
void SupportFormView::loadSavedFields()
{
    const auto saved = [this](const QString &key) {
        const QVariant value = m_defaults.value(key);
        // A stored value of another type is treated like a missing one.
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    QString email = saved(kEmailKey);
    QString name = saved(kNameKey);
    if (email.isEmpty() && m_config.initialEmail && !m_config.initialEmail->isEmpty())
        email = *m_config.initialEmail;
    if (name.isEmpty() && m_config.initialName && !m_config.initialName->isEmpty())
        name = *m_config.initialName;
    const QString message = saved(kMessageKey);
    m_email->setText(email);
    m_name->setText(name);
    m_message->setPlainText(message.isEmpty() ? m_config.initialBody : message);
    // This replaces the list, so attachments added before the first show do not survive it.
    m_attachments = m_config.preAttachments;
    updateAttachmentRows();
    updateState();
    // Taken after the fields are filled, so saved and preset texts do not count as the user's
    // input.
    m_loadedState = currentState();
}

SupportFormView::State SupportFormView::currentState() const
{
    State state;
    state.texts = {m_email->text(), m_name->text(), m_message->toPlainText()};
    // Attachments are compared by id and order, not by content. Removing one and adding the same
    // file under another id is a change.
    for (const SupportAttachment &attachment : m_attachments)
        state.attachments.append(attachment.id);
    return state;
}

// True while a request is being sent, or when the form differs from its state after loading. Text
// typed and then erased again compares equal and does not count. Before the first show and after a
// success the answer is false; after an error the comparison applies again.
bool SupportFormView::hasUserInput() const
{
    const bool sent = m_sendResult && m_sendResult->kind != SendResult::Kind::error;
    return m_loadedState && !sent && (m_isSending || currentState() != *m_loadedState);
}

bool SupportFormView::canSend() const
{
    // Only a success blocks another attempt. After an error the same request can be sent again.
    const bool sent = m_sendResult && m_sendResult->kind != SendResult::Kind::error;
    return !m_isSending && !m_email->text().isEmpty() && !m_message->toPlainText().isEmpty() && !sent;
}

// Keeps one attachment per file name, and the first one wins. If "log.txt" is in the list, another
// "log.txt" is dropped without notice, even from a different folder; the same holds for two within
// one call.
void SupportFormView::addAttachments(const QList<SupportAttachment> &attachments)
{
    QSet<QString> names;
    for (const SupportAttachment &attachment : std::as_const(m_attachments))
        names.insert(attachment.filename);
    for (const SupportAttachment &attachment : attachments) {
        if (names.contains(attachment.filename))
            continue;
        names.insert(attachment.filename);
        m_attachments.append(attachment);
    }
    updateAttachmentRows();
}

void SupportFormView::removeAttachment(const QUuid &id)
{
    m_attachments.removeIf([&id](const SupportAttachment &attachment) { return attachment.id == id; });
    updateAttachmentRows();
}

void SupportFormView::updateAttachmentRows()
{
    // takeAt() returns null once the layout is empty, which ends the loop. The item does not own
    // its widget, so both are deleted.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SupportAttachment &attachment : std::as_const(m_attachments)) {
        // Each row holds its own copy of the attachment and the id, not a position in the list, so
        // later additions and removals do not redirect it.
        m_rows->addWidget(new AttachmentRow(
            attachment, [this, attachment] { openAttachment(attachment); },
            // Removing deletes the row whose button was pressed: do it after the click.
            [this, id = attachment.id] { QMetaObject::invokeMethod(this, [this, id] { removeAttachment(id); }, Qt::QueuedConnection); }));
    }
    m_dropHint->setVisible(m_attachments.isEmpty());
}

SupportRequest SupportFormView::request() const
{
    // The values are matched by position, so their order must follow the members of
    // SupportRequest. Two swapped strings would still compile.
    return SupportRequest{m_config.endpointURL,  m_email->text(),   m_name->text(),
                          m_message->toPlainText(), m_config.project, m_config.category,
                          m_config.threadId,     m_config.metadata, m_attachments};
}

// Saves the fields before anything is sent, so they can be loaded into a later form if the attempt
// fails or never finishes. Clearing the old result removes an earlier error, and updateState()
// then puts up the sending page.
void SupportFormView::beginSending()
{
    m_defaults.setValue(kEmailKey, m_email->text());
    m_defaults.setValue(kNameKey, m_name->text());
    m_defaults.setValue(kMessageKey, m_message->toPlainText());
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    m_isSending = true;
    m_sendResult.reset();
    updateState();
}

void SupportFormView::send()
{
    // Checked here as well as on the button, so a second call during a send does nothing.
    if (!canSend())
        return;
    beginSending();
    // The answer may come after the form was dismissed; it is then dropped, and the saved message
    // stays in the defaults.
    const auto done = [self = QPointer<SupportFormView>(this)](const Result<void> &result) {
        if (self)
            self->finishSending(result, {SendResult::Kind::handedOver, QString()});
    };
    if (m_environment.send)
        m_environment.send(request(), this, done);
    else
        SupportFormService::send(request(), this, done);
}

// Writes the request into a folder instead of sending it. The work is done within this call, so
// finishSending() follows directly and needs no guard.
void SupportFormView::saveAsFolder()
{
    if (!canSend())
        return;
    const QString parent = m_environment.chooseFolder
                               ? m_environment.chooseFolder()
                               : QFileDialog::getExistingDirectory(this, lc(QStringLiteral("support.form.saveFolder")),
                                                                   QDir::homePath());
    // No folder was chosen: the form stays as it is, and nothing has been saved or cleared.
    if (parent.isEmpty())
        return;
    beginSending();
    const Result<QString> folder = m_environment.saveFolder ? m_environment.saveFolder(request(), parent)
                                                            : SupportFormService::saveFolder(request(), parent);
    // The empty result passed as the first argument stands for success; `saved` carries the
    // folder's path for the success page.
    if (folder)
        finishSending({}, {SendResult::Kind::saved, folder.value()});
    else
        finishSending(folder.error(), {});
}

void SupportFormView::finishSending(const Result<void> &result, SendResult success)
{
    // Ends both kinds of attempt. The flag falls in each case, or the cover would stay and
    // canSend() would remain false.
    m_isSending = false;
    if (result) {
        // Only a success discards the saved message. After an error it stays stored, and the
        // fields keep their text for another try.
        m_defaults.remove(kMessageKey);
        m_sendResult = std::move(success);
        if (m_config.didSend)
            m_config.didSend(m_attachments);
    } else {
        log.error(QStringLiteral("Support form send failed: %1 %2: %3")
                      .arg(result.error().domain)
                      .arg(result.error().code)
                      .arg(result.error().message));
        m_sendResult = SendResult{SendResult::Kind::error, result.error().message};
    }
    updateState();
}

// Brings the controls in line with m_isSending and m_sendResult. While sending, the cover shows
// page 0; after a success, page 1; after an error it is hidden and the message appears in the
// form.
void SupportFormView::updateState()
{
    const bool enabled = canSend();
    m_sendButton->setEnabled(enabled);
    m_saveButton->setEnabled(enabled);
    const bool failed = m_sendResult && m_sendResult->kind == SendResult::Kind::error;
    m_errorLabel->setText(failed ? QStringLiteral("\u26A0 ") + m_sendResult->text : QString());
    m_errorLabel->setVisible(failed);

    const bool succeeded = m_sendResult && !failed;
    m_cover->setVisible(m_isSending || succeeded);
    // Page 1 is also chosen when the cover is hidden, where it makes no difference.
    m_cover->setCurrentIndex(m_isSending ? 0 : 1);
    if (succeeded && m_sendResult->kind == SendResult::Kind::saved) {
        m_successTitle->setText(lc(QStringLiteral("support.form.saved")));
        // The detail text takes two values: the folder in the platform's notation and the path
        // part of the endpoint's address.
        m_successDetail->setText(lcc(QStringLiteral("support.form.saved.detail"),
                                     {QDir::toNativeSeparators(m_sendResult->text), m_config.endpointURL.path()}));
    } else if (succeeded) {
        m_successTitle->setText(lc(QStringLiteral("support.form.success")));
        m_successDetail->setText(lc(QStringLiteral("support.form.success.detail")));
    }
    // A wrapped label in a stacked page is not asked for its height again.
    m_successDetail->setMinimumHeight(m_successDetail->heightForWidth(m_successDetail->width()));
    if (m_cover->isVisible())
        m_cover->raise();
}

void SupportFormView::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    m_dropHighlight->setVisible(targeted);
    if (targeted)
        m_dropHighlight->raise();
}

void SupportFormView::pickFiles()
{
    const QStringList files = m_environment.chooseFiles ? m_environment.chooseFiles()
                                                        : QFileDialog::getOpenFileNames(this);
    QList<SupportAttachment> chosen;
    for (const QString &file : files) {
        // A file that yields no attachment is passed over without a message. A cancelled dialog
        // gives no files and changes nothing.
        if (std::optional<SupportAttachment> attachment = SupportAttachment::contentsOf(file))
            chosen.append(std::move(*attachment));
    }
    addAttachments(chosen);
}

void SupportFormView::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag without addresses is not accepted, so no frame appears. Addresses of any kind are let
    // in here; handleDrop() sorts out those that are no local files.
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void SupportFormView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void SupportFormView::dropEvent(QDropEvent *event)
{
    // A drop is not followed by a leave event, so the frame has to be taken away here too.
    setDropTargeted(false);
    event->acceptProposedAction(); // also a drop without files
    handleDrop(event->mimeData()->urls());
}

void SupportFormView::handleDrop(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        // Files are added one by one, and addAttachments() filters out repeated names among them
        // as well.
        if (std::optional<SupportAttachment> attachment = SupportAttachment::contentsOf(url.toLocalFile()))
            addAttachments({*attachment});
    }
}

// Opens a copy written from the attachment's data. Changes made to that file do not come back into
// the request.
void SupportFormView::openAttachment(const SupportAttachment &attachment)
{
    // A folder of its own in the process's temporary folder each time, so
    // the file keeps the attachment's name and is always a new file.
    const Result<QString> folder = PrivateTemporaryFolder::shared().makeSubfolder(QStringLiteral("attachment-"));
    if (!folder) {
        log.warning(QStringLiteral("Failed to open attachment: %1").arg(folder.error().message));
        return;
    }
    // The name is the attachment's, but never a path out of the folder.
    const QString path = QDir(folder.value()).filePath(SupportAttachment::safeFilename(attachment.filename));
    // A failed write is logged and nothing is opened, so no program is handed an incomplete file.
    if (const Result<void> written = writeNewFile(path, attachment.data); !written) {
        log.warning(QStringLiteral("Failed to open attachment: %1").arg(written.error().message));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_environment.openFile)
        m_environment.openFile(url);
    else
        QDesktopServices::openUrl(url);
}

// The first match decides, with the general prefixes tested before the parts of a name. "text/csv"
// gives "doc.text" and "application/pdf" gives "doc.richtext". "application/gzip" contains "zip"
// and so gives "doc.zipper", while an empty type falls through to "doc".
QString SupportFormView::iconName(const QString &mimeType)
{
    if (mimeType.startsWith(QLatin1String("image/")))
        return QStringLiteral("photo");
    if (mimeType.startsWith(QLatin1String("text/")))
        return QStringLiteral("doc.text");
    if (mimeType.contains(QLatin1String("pdf")))
        return QStringLiteral("doc.richtext");
    if (mimeType.contains(QLatin1String("zip")))
        return QStringLiteral("doc.zipper");
    return QStringLiteral("doc");
}

} // namespace kelvara
