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
// Every edit stores the template's text form into the library's settings
// record (the library saves it); the fields follow every change of the
// record. Main thread.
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
    void store(Template which);
    void redraw();

    std::weak_ptr<Library> m_library;
    TokenField *m_palette = nullptr;
    QList<TokenField *> m_fields;
    bool m_redrawing = false;
};

} // namespace kelvara
