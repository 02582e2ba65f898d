#pragma once

#include "gui/settings/library/LibrarySettingsForm.h"

class QLineEdit;

namespace kelvara {

class TokenField;

// The reference-number section of the general tab: the running reference
// counter (a text field: a whole decimal number is stored, any other text
// stores 0, while the field keeps what the user typed) and the template of
// reference numbers: the tokens offered for it, the template field and a
// button that resets it to the counter alone and saves at once. The counter
// and the template are written once their editing ends (TypedEditCommit).
class ReferenceFoldersSettingsView : public LibrarySettingsForm
{
    Q_OBJECT

public:
    explicit ReferenceFoldersSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    QLineEdit *counterField() const { return m_counter; }
    TokenField *samples() const { return m_samples; }
    TokenField *templateField() const { return m_template; }
    // Sets the template to the counter alone and saves (the reset button).
    void doReset();

private:
    QLineEdit *m_counter = nullptr;
    TokenField *m_samples = nullptr;
    TokenField *m_template = nullptr;
    bool m_redrawing = false; // the template field shows the stored template
};

} // namespace kelvara
