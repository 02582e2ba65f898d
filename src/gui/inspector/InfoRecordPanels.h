#pragma once

#include "gui/inspector/MxInfoPanel.h"
#include "gui/ui/MVTextView.h"

class QCompleter;
class QStringListModel;

namespace kelvara {

class MVComboBox;

// The contact or the category of the document, chosen by title in an
// MVComboBox over the library's records. A title no record has makes one.
// The contact is left for the library's saving; the category is saved at
// once. An empty text clears either (and saves the category).
class InfoLinkPanel : public MxInfoPanel
{
    Q_OBJECT
public:
    enum class Link { contact, category };
    explicit InfoLinkPanel(Link link, QObject *parent = nullptr);

    MVComboBox *comboBox() const { return m_comboBox; }
    // The box's action: assigns the record titled `text`.
    void doSetValue(const QString &text);
    void refresh() override;

protected:
    QWidget *loadView() override;
    void addRepresentedObjectObservers() override;
    void removeRepresentedObjectObservers() override;
    QSet<QString> observedKeys() const override;
    QSet<QString> observedEntities() const override;

private:
    const Link m_link;
    MVComboBox *m_comboBox = nullptr;
};

class MVInfoContact : public InfoLinkPanel
{
    Q_OBJECT
public:
    explicit MVInfoContact(QObject *parent = nullptr) : InfoLinkPanel(Link::contact, parent) {}
};

class MVInfoCategory : public InfoLinkPanel
{
    Q_OBJECT
public:
    explicit MVInfoCategory(QObject *parent = nullptr) : InfoLinkPanel(Link::category, parent) {}
};

// The tags as a field of titles separated by commas, growing with its
// lines. Completions come from the library's active tags whose title
// begins with the token being typed.
class MVInfoTagsTokenField : public MVTextView
{
    Q_OBJECT
public:
    explicit MVInfoTagsTokenField(QWidget *parent = nullptr);

    // The tokens: the trimmed, non-empty pieces between commas.
    QStringList tokens() const;
    void setTokens(const QStringList &titles);
    // The token being typed (text after the last comma before the cursor).
    QString currentToken() const;
    int textHeight() const;

    std::function<QStringList(const QString &)> completionsForSubstring;
    QCompleter *completer() const { return m_completer; }

Q_SIGNALS:
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateCompletions();
    void insertCompletion(const QString &title);

    QCompleter *m_completer = nullptr;
    QStringListModel *m_completions = nullptr;
};

class MVInfoTags : public MxInfoPanel
{
    Q_OBJECT
public:
    using MxInfoPanel::MxInfoPanel;
    MVInfoTagsTokenField *tokenField() const { return m_field; }
    // The titles to offer for a substring: active tags, folded prefix.
    QStringList completions(const QString &substring) const;
    void refresh() override;
    // max(41, text height + 2) + 36.
    void updateHeight();

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override { return {QStringLiteral("tagsJson"), QStringLiteral("confirmed")}; }
    QSet<QString> observedEntities() const override { return {QStringLiteral("TagSchema")}; }

private:
    void commit();
    MVInfoTagsTokenField *m_field = nullptr;
};

} // namespace kelvara
