#pragma once

#include "gui/inspector/MxInfoPanel.h"
#include "gui/ui/ChipTokenField.h"

#include <functional>

class QCompleter;
class QStringListModel;

namespace kelvara {

// The tags as chips, one per title, growing with its lines. Typed text
// becomes a chip at a comma, at Return and when the field loses the focus;
// Return and the focus leaving also end the editing. While a title is
// typed, the titles `completionsForSubstring` gives are offered, and the
// chosen one replaces what was typed.
//
// Main thread only.
class MVInfoTagsTokenField : public ChipTokenField
{
    Q_OBJECT
public:
    explicit MVInfoTagsTokenField(QWidget *parent = nullptr);

    // The titles in the order shown: the chips', then the trimmed,
    // non-empty pieces of typed text between commas and line breaks.
    QStringList tokens() const;
    // One chip per title, nothing typed.
    void setTokens(const QStringList &titles);
    // Turns the typed text into chips, the cursor after the last.
    void tokenize();
    // The title being typed: the text before the cursor since the last
    // chip or comma, trimmed.
    QString currentToken() const;
    // The height the content needs at the field's width.
    int textHeight() const;

    std::function<QStringList(const QString &)> completionsForSubstring;
    QCompleter *completer() const { return m_completer; }

Q_SIGNALS:
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void updateCompletions();
    void insertCompletion(const QString &title);
    // Where the title being typed begins.
    int currentTokenStart() const;

    QCompleter *m_completer = nullptr;
    QStringListModel *m_completions = nullptr;
};

// The document's tags. Its edit sets the tags of the typed titles, making
// a tag for each title no tag has yet, as one undo step.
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
