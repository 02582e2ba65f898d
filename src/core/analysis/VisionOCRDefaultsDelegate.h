#pragma once

#include "core/analysis/SmartOCR.h"

namespace kelvara {

class UserDefaults;

// The import's recognition settings, read from the user defaults at each
// question: "VisionBest" (accurate level), "VisionLangCorrection",
// "VisionGuessLanguage" (each a Bool: the stored value, else the registered
// default (the program registers true), else false) and
// "VisionLanguage" (the text, "en-US" when the key holds none). It answers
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
