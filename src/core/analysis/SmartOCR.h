#pragma once

#include "core/pdf/FoundContent.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

// Where the OCR front end reads its recognition settings. Every member is
// optional: one that answers nothing (std::nullopt, the default) is treated
// as a member the delegate does not have.
class SmartOCRDelegate
{
public:
    virtual ~SmartOCRDelegate() = default;

    // true: the accurate level, false: the fast one.
    virtual std::optional<bool> shouldPerformBest() { return std::nullopt; }
    virtual std::optional<bool> shouldPerformLanguageCorrection() { return std::nullopt; }
    virtual std::optional<bool> shouldAutomaticallyDetectLanguage() { return std::nullopt; }
    // A recognition language identifier ("de-DE").
    virtual std::optional<QString> language() { return std::nullopt; }
    // Part of the interface; the front end does not ask them.
    virtual std::optional<bool> isCancelledOCR() { return std::nullopt; }
    virtual void progressOCRWithProgress(double /*progress*/, qsizetype /*words*/) {}
};

// The OCR front end of the import: recognises one page image at a time with
// a fresh mxVisionOCR configured from the delegate's answers, so that no
// page's settings or cancellation carry over to the next. Without a
// delegate, or for members it does not answer, the recogniser keeps its
// initial values ("en-US", accurate, no correction, no detection, 240 s).
//
// `useVision` and `languages` are kept for the callers that set them; the
// recognition reads neither.
//
// recognize() blocks its thread for the whole recognition: call it from a
// worker (the import's queue), never the main thread. One thread at a time.
class SmartOCR
{
public:
    bool useVision() const { return m_useVision; }
    void setUseVision(bool use) { m_useVision = use; }
    const std::optional<QString> &languages() const { return m_languages; }
    void setLanguages(std::optional<QString> languages) { m_languages = std::move(languages); }
    std::weak_ptr<SmartOCRDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<SmartOCRDelegate> delegate) { m_delegate = std::move(delegate); }

    // The recognised page; nothing on failure, cancellation or time-out.
    std::optional<SmartFoundPage> recognize(const QImage &image);
    // Keeps the delegate (weakly), then recognize(image).
    std::optional<SmartFoundPage> recognize(const QImage &image, std::weak_ptr<SmartOCRDelegate> delegate);

private:
    bool m_useVision = false;
    std::optional<QString> m_languages;
    std::weak_ptr<SmartOCRDelegate> m_delegate;
};

} // namespace kelvara
