/*
 * Answers each recognition question by a fresh read of the user defaults, with nothing cached, so
 * a changed setting counts from the next question on.
 */
#include "core/analysis/VisionOCRDefaultsDelegate.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/settings/MxDefaults.h"

namespace kelvara {

// Only a reference is kept, so defaults passed in must outlive this delegate.
VisionOCRDefaultsDelegate::VisionOCRDefaultsDelegate(UserDefaults *defaults)
    : m_defaults(defaults ? *defaults : UserDefaults::standard())
{
}

std::optional<bool> VisionOCRDefaultsDelegate::shouldPerformBest()
{
    return MxDefaults::readBool(m_defaults, defaultsKey::visionBest);
}

std::optional<bool> VisionOCRDefaultsDelegate::shouldPerformLanguageCorrection()
{
    return MxDefaults::readBool(m_defaults, defaultsKey::visionLangCorrection);
}

std::optional<bool> VisionOCRDefaultsDelegate::shouldAutomaticallyDetectLanguage()
{
    return MxDefaults::readBool(m_defaults, defaultsKey::visionGuessLanguage);
}

std::optional<QString> VisionOCRDefaultsDelegate::language()
{
    // The type is checked first because QVariant would turn a number into text: a stored 5 is not
    // returned here as "5" but goes on to the settings model's read.
    const QVariant value = m_defaults.value(defaultsKey::visionLanguage);
    if (value.isValid() && value.typeId() == QMetaType::QString)
        return value.toString();
    return MxDefaults::read(m_defaults, defaultsKey::visionLanguage).toString();
}

} // namespace kelvara
