#pragma once

#include <QFuture>
#include <QImage>
#include <QString>

#include <functional>

namespace kelvara {

class UserDefaults;

// Loads the recognition model before the first real page: reads a small
// drawn probe page once per application location and settings, and marks
// the user defaults ("mxVisionOCRWarmedUp" = application path +
// "|correction=" + true/false + "|detect=" + true/false) only when the probe
// gave words, so that a failed warm-up is tried again at the next launch.
//
// The work runs on Qt's global thread pool; start() returns at once.
// Drawing the probe needs a QGuiApplication (fonts).
class OCRWarmup
{
public:
    struct Environment
    {
        UserDefaults *defaults = nullptr;
        QString applicationPath;
        std::function<qint64()> clock;   // milliseconds
        std::function<QImage()> probe;   // a null image when it cannot be drawn
    };

    static constexpr const char *kMarkerKey = "mxVisionOCRWarmedUp";

    // The standard defaults, the program's path, a steady clock and
    // drawProbePage().
    static Environment standardEnvironment();

    // 480 × 160 pixels (as many points), white, with "Warming up the text"
    // and "recognizer 12345" in black Helvetica of 34 points; a null image
    // without a QGuiApplication.
    static QImage drawProbePage();

    static QString marker(const QString &applicationPath, bool usesLanguageCorrection,
                          bool automaticallyDetectsLanguage);

    explicit OCRWarmup(Environment environment) : m_environment(std::move(environment)) {}

    // A finished future when the marker is there already (logged).
    QFuture<void> start(bool usesLanguageCorrection, bool automaticallyDetectsLanguage) const;

private:
    void run(const QString &marker, bool usesLanguageCorrection, bool automaticallyDetectsLanguage) const;

    Environment m_environment;
};

} // namespace kelvara
