/*
 * Builds the text recognition controls and keeps them in step with the settings model. build()
 * makes a language list and three switches whose signals write to the model at once. refresh()
 * goes the other way and copies the model's values into the controls with their signals blocked,
 * so that showing a value is not taken for a user's choice. The base class calls build() on the
 * first show and refresh() after it; until then m_model and the controls are null.
 */
#include "gui/settings/OcrScreen.h"

#include "core/foundation/text/Localization.h"
#include "core/settings/MxDefaults.h"
#include "gui/settings/SettingsBlocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kelvara {

OcrScreen::OcrScreen(UserDefaults *defaults, QStringList languages, QWidget *parent)
    : SettingsPane(defaults, parent), m_languages(std::move(languages))
{
    // build() adds one item per code, so an empty list would leave the user nothing to choose.
    if (m_languages.isEmpty())
        m_languages = {QStringLiteral("en-US")};
}

// Relies on lc() giving back the key itself when it has no text for it. For "de-DE" the key is
// "vision_de-DE"; if that comes back unchanged, the locale's language gives "German".
QString OcrScreen::displayName(const QString &code)
{
    const QString key = QStringLiteral("vision_") + code;
    const QString text = lc(key);
    if (text != key)
        return text;
    const QLocale locale(code);
    // QLocale turns a code it can't read into the C locale, whose name would mean nothing to the
    // user.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("English");
    return QLocale::languageToString(locale.language());
}

void OcrScreen::build(MxDefaults &model)
{
    m_model = &model;
    QVBoxLayout *screen = SettingsBlocks::makeScreen(this);
    m_language = new QComboBox;
    m_language->setObjectName(QStringLiteral("visionLanguage"));
    // The code travels as the item's data, so the model is given "de-DE" and not the name shown.
    for (const QString &code : m_languages)
        m_language->addItem(displayName(code), code);
    // activated is sent for a user's choice only, not for setCurrentIndex() in refresh().
    connect(m_language, &QComboBox::activated, this,
            [this](int index) { m_model->setVisionLanguage(m_language->itemData(index).toString()); });
    // The setter is a member pointer, called on m_model at each toggle; m_model must therefore be
    // set before a switch can change.
    const auto makeSwitch = [this](const char *name, void (MxDefaults::*setter)(bool)) {
        auto *toggle = new QCheckBox;
        toggle->setObjectName(QString::fromLatin1(name));
        connect(toggle, &QCheckBox::toggled, this, [this, setter](bool on) { (m_model->*setter)(on); });
        return toggle;
    };
    m_guess = makeSwitch("visionGuessLanguage", &MxDefaults::setVisionGuessLanguage);
    m_best = makeSwitch("visionBestRecognition", &MxDefaults::setVisionBestRecognition);
    m_correction = makeSwitch("visionLanguageCorrection", &MxDefaults::setVisionLanguageCorrection);

    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(SettingsBlocks::makeRow(lc(QStringLiteral("g.ocr.sectionLanguage")), m_language));
    rows->addWidget(SettingsBlocks::makeDivider());
    rows->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.ocr.guessLanguage")), m_guess));
    rows->addWidget(SettingsBlocks::makeDivider());
    rows->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.ocr.bestRecognition")), m_best));
    rows->addWidget(SettingsBlocks::makeDivider());
    rows->addWidget(SettingsBlocks::makeToggleRow(lc(QStringLiteral("g.ocr.languageCorrection")), m_correction));
    screen->addWidget(SettingsBlocks::makeGroup({}, nullptr, content, {}));
    screen->addStretch(1);
}

void OcrScreen::refresh()
{
    {
        const QSignalBlocker blocker(m_language);
        // -1 (no choice) for a stored code that is not offered.
        m_language->setCurrentIndex(m_language->findData(m_model->visionLanguage()));
    }
    // setChecked() sends toggled when the state changes; unblocked, it would write the value back
    // to the model while the model is still reporting a change.
    const auto set = [](QCheckBox *toggle, bool on) {
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    };
    set(m_guess, m_model->visionGuessLanguage());
    set(m_best, m_model->visionBestRecognition());
    set(m_correction, m_model->visionLanguageCorrection());
}

} // namespace kelvara
