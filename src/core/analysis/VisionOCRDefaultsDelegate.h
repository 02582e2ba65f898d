#pragma once

#include "core/analysis/SmartOCR.h"

namespace kelvara {

class UserDefaults;

// The import's recognition settings, read from the user defaults at each
// question: "VisionBest" (accurate level), "VisionLangCorrection",
// "VisionGuessLanguage" (each a Bool) and "VisionLanguage" (a text), each
// the stored value, else the registered one, else the settings model's
// default (the switches on, "en-US"), so that recognition does what the
// settings screen shows. It answers
// neither isCancelledOCR() nor progress.
//
// Thread-safe (UserDefaults is).
class VisionOCRDefaultsDelegate final : public SmartOCRDelegate
{
public:
    // The standard defaults unless given others.
    explicit VisionOCRDefaultsDelegate(UserDefaults *defaults = nullptr);

    std::optional<bool> shouldPerformBest() override;
    std::optional<bool> shouldPerformLanguageCorrection() override;
    std::optional<bool> shouldAutomaticallyDetectLanguage() override;
    std::optional<QString> language() override;

private:
    UserDefaults &m_defaults;
};

} // namespace kelvara
