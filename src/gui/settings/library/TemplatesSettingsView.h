#pragma once

#include <QList>
#include <QWidget>

#include <memory>

namespace kelvara {

class Library;
class SettingsSchema;
class TokenField;

// The "templates" tab of the library settings: the templates of exported
// file names, of the four texts stamped into the corners of exported PDF
// pages and of bank-transfer reasons, each in a token field with a reset to
// its default, and a palette of every token to drag from.
//
// A field's text form is stored into the library's settings record once
// its editing ends (TypedEditCommit), as one undoable edit (the library
// saves it); the fields follow every change of the record. Main thread.
class TemplatesSettingsView final : public QWidget
{
    Q_OBJECT
public:
    // The edited templates, in the order of the rows.
    enum Template { fileName, topLeft, topRight, bottomLeft, bottomRight, bankReason, templateCount };

    explicit TemplatesSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    TokenField &field(Template which) const { return *m_fields.at(which); }
    TokenField &palette() const { return *m_palette; }

    // The resets: the template's default, stored at once, without asking.
    void doResetFileTemplate() { reset(fileName); }
    void doResetTopLeftCorner() { reset(topLeft); }
    void doResetTopRightCorner() { reset(topRight); }
    void doResetBottomLeftCorner() { reset(bottomLeft); }
    void doResetBottomRightCorner() { reset(bottomRight); }
    void doResetReason() { reset(bankReason); }

private:
    SettingsSchema *settings() const;
    void reset(Template which);
    // Stores a template's text as one undoable edit.
    void store(Template which, const QString &text);
    void redraw();

    std::weak_ptr<Library> m_library;
    TokenField *m_palette = nullptr;
    QList<TokenField *> m_fields;
    bool m_redrawing = false;
};

} // namespace kelvara
