#pragma once

#include "gui/inspector/MxInfoPanel.h"
#include "gui/ui/MVTextView.h"

#include "core/foundation/threading/NotificationCenter.h"

#include <QColor>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace kelvara {

class AppDocTypeSegmentedControl;
class MVTextField;

// The colour a value-highlight notification gives the field of `fieldKey`:
// "color" when "name" is that key and a colour is there, else
// "defaultColor" when there is one, else nothing (the field keeps its
// colour). Nothing without user information.
std::optional<QColor> highlightColor(const QVariantMap &userInfo, const QString &fieldKey);
// Sets a line edit's background colour.
void setFieldBackground(QLineEdit *field, const QColor &color);

// The kind switch: expense, income or plain document. A choice is saved at
// once; the switch is disabled and half transparent while the document is
// locked.
class MVInfoInOutDoc : public MxInfoPanel
{
    Q_OBJECT
public:
    using MxInfoPanel::MxInfoPanel;
    AppDocTypeSegmentedControl *control() const { return m_control; }
    void choose(int segment);
    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override;

private:
    AppDocTypeSegmentedControl *m_control = nullptr;
};

// A one-line text property of the document (title or reference), written
// when editing ends.
class InfoTextFieldPanel : public MxInfoPanel
{
    Q_OBJECT
public:
    InfoTextFieldPanel(QString key, QString label, QObject *parent = nullptr);
    MVTextField *textField() const { return m_field; }
    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override { return {m_key, QStringLiteral("confirmed")}; }
    void commit();

    const QString m_key;
    const QString m_label;
    MVTextField *m_field = nullptr;
};

// The reference; while it is empty the field shows the number the document
// will get when it is confirmed.
class InfoReference : public InfoTextFieldPanel
{
    Q_OBJECT
public:
    explicit InfoReference(QObject *parent = nullptr);

protected:
    void addRepresentedObjectObservers() override;
};

// The title, highlighted while the viewer points at the recognised title
// ("ident").
class MVInfoTitle : public InfoTextFieldPanel
{
    Q_OBJECT
public:
    explicit MVInfoTitle(QObject *parent = nullptr);
    ~MVInfoTitle() override;

protected:
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;

private:
    NotificationToken m_highlight;
};

// The notes view: grows with its text and ends editing when it loses the
// focus.
class MVInfoNotesTextView : public MVTextView
{
    Q_OBJECT
public:
    using MVTextView::MVTextView;
    // The height of the text laid out in the view.
    int textHeight() const;

Q_SIGNALS:
    void editingFinished();

protected:
    void focusOutEvent(QFocusEvent *event) override;
};

class MVInfoNotes : public MxInfoPanel
{
    Q_OBJECT
public:
    using MxInfoPanel::MxInfoPanel;
    MVInfoNotesTextView *textView() const { return m_textView; }
    void refresh() override;
    // max(41, text height + 8) + 44.
    void updateHeight();

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override { return {QStringLiteral("notes"), QStringLiteral("confirmed")}; }

private:
    void commit();
    MVInfoNotesTextView *m_textView = nullptr;
};

// The document's uid with a copy button; its creation and change dates in
// debug mode.
class MVInfoID : public MxInfoPanel
{
    Q_OBJECT
public:
    using MxInfoPanel::MxInfoPanel;
    QLabel *uidLabel() const { return m_uid; }
    QToolButton *copyButton() const { return m_copy; }
    void copyID();
    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override;

private:
    QLabel *m_uid = nullptr;
    QLabel *m_created = nullptr;
    QLabel *m_updated = nullptr;
    QToolButton *m_copy = nullptr;
};

// The document's main properties as JSON (documentDebugInfo()).
class MVInfoDebug : public MxInfoPanel
{
    Q_OBJECT
public:
    using MxInfoPanel::MxInfoPanel;
    QString info() const;
    QPlainTextEdit *textView() const { return m_text; }
    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override;

private:
    QPlainTextEdit *m_text = nullptr;
};

} // namespace kelvara
