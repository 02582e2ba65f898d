#pragma once

#include "core/model/TemplateText.h"
#include "gui/ui/ChipTokenField.h"

#include <QMenu>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>


namespace kelvara {

// The field that edits a template: literal text typed between tokens shown
// as chips. No typed character ends a token. A token with options opens its
// option menu when clicked; a choice redraws the token and, after the menu
// has closed, writes the template's stored text once through the binding.
// Copying puts the selection on the clipboard as stored template text
// under "MVTokenInfo" only, so it arrives in another field as the same
// texts and tokens.
//
// The palette form (setReadOnlyPalette(true)) is read-only, shows tokens by their
// title and has no menus; its tokens are copied or dragged out.
//
// Main thread only.
class TokenField : public ChipTokenField
{
    Q_OBJECT

public:
    static constexpr char mimeType[] = "MVTokenInfo";

    explicit TokenField(QWidget *parent = nullptr);

    // The field's objects: QString pieces and MVToken pieces.
    QVariantList objects() const;
    void setObjects(const QVariantList &objects);
    // The objects of the selection.
    QVariantList selectedObjects() const;

    void setReadOnlyPalette(bool palette);
    bool isReadOnlyPalette() const { return m_palette; }

    // Where a menu choice writes the stored template text (queued).
    void setBinding(std::function<void(const QString &storedText)> binding) { m_binding = std::move(binding); }

    QVariant representedObject;

    // The option menu of the token at `position` in the text, shown at
    // `globalPos`; null when it has none.
    QMenu *showMenuForTokenAt(int position, const QPoint &globalPos);
    // The menu open now, while it lives.
    QMenu *openMenu() const { return m_menu; }
    // The text a token shows in this field.
    QString displayText(const MVToken &token) const;
    // The chip's text: the display text, with a mark when it has a menu.
    QString tokenText(const QVariant &token) const override;

Q_SIGNALS:
    void objectsEdited();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QSize sizeHint() const override;

private:
    void insertObjects(QTextCursor &cursor, const QVariantList &objects);

    bool m_palette = false;
    std::function<void(const QString &)> m_binding;
    QPointer<QMenu> m_menu;
};

} // namespace kelvara
