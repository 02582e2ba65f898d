#pragma once

#include "gui/settings/SettingsPane.h"

#include <QStringList>

class QCheckBox;
class QComboBox;

namespace kelvara {

// The OCR pane: the recognition language (one choice per installed
// language, fixed when the pane is made) and the three recognition
// switches. A stored language that is not offered shows no choice and stays
// stored until the user picks one.
//
// Main thread only.
class OcrScreen : public SettingsPane
{
    Q_OBJECT

public:
    // `languages`: the codes to offer ("de-DE"); empty offers "en-US" alone.
    OcrScreen(UserDefaults *defaults, QStringList languages, QWidget *parent = nullptr);

    // The name shown for a language code: its "vision_<code>" text, else the
    // language's name, else "English".
    static QString displayName(const QString &code);

protected:
    void build(MxDefaults &model) override;
    void refresh() override;

private:
    QStringList m_languages;
    MxDefaults *m_model = nullptr;
    QComboBox *m_language = nullptr;
    QCheckBox *m_guess = nullptr;
    QCheckBox *m_best = nullptr;
    QCheckBox *m_correction = nullptr;
};

} // namespace kelvara
