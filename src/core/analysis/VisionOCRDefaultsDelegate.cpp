#include "core/analysis/VisionOCRDefaultsDelegate.h"

#include "core/foundation/environment/UserDefaults.h"

namespace kelvara {

VisionOCRDefaultsDelegate::VisionOCRDefaultsDelegate(UserDefaults *defaults)
    : m_defaults(defaults ? *defaults : UserDefaults::standard())
{
}

std::optional<bool> VisionOCRDefaultsDelegate::shouldPerformBest()
{
    return m_defaults.boolValue(QStringLiteral("VisionBest"));
}

std::optional<bool> VisionOCRDefaultsDelegate::shouldPerformLanguageCorrection()
{
    return m_defaults.boolValue(QStringLiteral("VisionLangCorrection"));
}

std::optional<bool> VisionOCRDefaultsDelegate::shouldAutomaticallyDetectLanguage()
{
    return m_defaults.boolValue(QStringLiteral("VisionGuessLanguage"));
}

std::optional<QString> VisionOCRDefaultsDelegate::language()
{
    const QVariant value = m_defaults.value(QStringLiteral("VisionLanguage"));
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QStringLiteral("en-US");
}

} // namespace kelvara
