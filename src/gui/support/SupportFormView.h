#pragma once

#include "core/foundation/types/Result.h"
#include "core/support/SupportFormConfig.h"
#include "core/support/SupportFormService.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace kelvara {

class UserDefaults;

// What the form reaches outside itself; empty members take the real thing.
struct SupportFormEnvironment
{
    UserDefaults *defaults = nullptr;             // the standard user defaults
    std::function<QStringList()> chooseFiles;      // the add button: an open dialog
    std::function<QString()> chooseFolder;         // where a request folder is saved: a folder dialog
    std::function<void(const SupportRequest &, QObject *, std::function<void(const Result<void> &)>)> send;
    std::function<Result<QString>(const SupportRequest &, const QString &parent)> saveFolder; // the folder written
    std::function<bool(const QUrl &)> openFile;    // the desktop's application for the file
};

// The support form: the user's e-mail address, name and message, the
// attachments (the configured ones, those of the configuration's buttons,
// chosen and dropped files), and the way out: handed to the user's mail
// program, or saved as a folder the user sends.
//
// When it is first shown the form starts from the saved texts
// ("SupportFormEmail", "SupportFormName", "SupportFormMessage" in the user
// defaults; a non-empty saved text wins over the configured one) and the
// configured attachments. The texts are saved when a send starts; the
// message is forgotten once the request went out. Two attachments never
// share a file name.
//
// The form never closes itself: Cancel, and OK after a request went out,
// call `onDismiss`.
//
// Main thread only.
class SupportFormView : public QWidget
{
    Q_OBJECT

public:
    using Environment = SupportFormEnvironment;

    enum class Field { email, name, message };

    // The outcome of the last send: handed to the mail program, saved as a
    // folder (its path), or an error (its text).
    struct SendResult
    {
        enum class Kind { handedOver, saved, error } kind;
        QString text;
        friend bool operator==(const SendResult &, const SendResult &) = default;
    };

    SupportFormView(SupportFormConfig config, std::function<void()> onDismiss, Environment environment = {},
                    QWidget *parent = nullptr);
    ~SupportFormView() override;

    // The saved texts and the configured attachments, as the first showing starts.
    void loadSavedFields();
    // Whether the user is writing in the form: a text typed or an attachment
    // added or removed since its fields were loaded, and the request not
    // gone out yet.
    bool hasUserInput() const;
    bool canSend() const;
    // Adds those whose file name is not in the list yet, in order.
    void addAttachments(const QList<SupportAttachment> &attachments);
    void removeAttachment(const QUuid &id);
    const QList<SupportAttachment> &attachments() const { return m_attachments; }

    // Send: to the mail program. Save as Folder: into a folder the user picks.
    void send();
    void saveAsFolder();
    // The add button: files the user chooses.
    void pickFiles();
    // Files dropped onto the form: the readable local files join the list.
    void handleDrop(const QList<QUrl> &urls);
    // Writes the attachment as a new file, under its own name, into a new
    // folder of the process's own temporary folder and opens it.
    void openAttachment(const SupportAttachment &attachment);

    bool isSending() const { return m_isSending; }
    const std::optional<SendResult> &sendResult() const { return m_sendResult; }

    // The symbol of the attachment list for a MIME type.
    static QString iconName(const QString &mimeType);

    // The inputs, for keyboard focus and tests.
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *messageField() const { return m_message; }
    QPushButton *sendButton() const { return m_sendButton; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct State
    {
        QStringList texts;
        QList<QUuid> attachments;
        friend bool operator==(const State &, const State &) = default;
    };
    State currentState() const;

    QWidget *makeForm();
    QWidget *makeButtonBar();
    QWidget *makeCover();
    QWidget *labelled(const QString &key, QWidget *field);
    SupportRequest request() const;
    void beginSending();
    void finishSending(const Result<void> &result, SendResult success);
    void updateAttachmentRows();
    void updateState();
    void setDropTargeted(bool targeted);

    SupportFormConfig m_config;
    std::function<void()> m_onDismiss;
    Environment m_environment;
    UserDefaults &m_defaults;

    QList<SupportAttachment> m_attachments;
    std::optional<State> m_loadedState; // as loadSavedFields() left the form
    bool m_isSending = false;
    std::optional<SendResult> m_sendResult;
    bool m_isDropTargeted = false;

    QLineEdit *m_email = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_dropHint = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_dropHighlight = nullptr;
    QStackedWidget *m_cover = nullptr;
    QLabel *m_successTitle = nullptr;
    QLabel *m_successDetail = nullptr;
};

} // namespace kelvara
