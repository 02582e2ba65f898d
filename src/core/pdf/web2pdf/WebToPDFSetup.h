#pragma once

#include "core/foundation/environment/UserDefaults.h"

#include <QByteArray>
#include <QPageLayout>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace kelvara {

// What is rendered: HTML bytes (`data`), HTML text (`string`) or a page to
// load (`url`).
class mxWebToPDFSource
{
public:
    enum class Case { data, string, url };

    static mxWebToPDFSource data(QByteArray bytes) { return mxWebToPDFSource(std::move(bytes)); }
    static mxWebToPDFSource string(QString text) { return mxWebToPDFSource(std::move(text)); }
    static mxWebToPDFSource url(QUrl url) { return mxWebToPDFSource(std::move(url)); }

    Case kind() const { return static_cast<Case>(m_payload.index()); }
    // "data", "string" or "url".
    QString caseName() const;
    const QByteArray &bytes() const { return std::get<QByteArray>(m_payload); }   // data only
    const QString &text() const { return std::get<QString>(m_payload); }          // string only
    const QUrl &address() const { return std::get<QUrl>(m_payload); }             // url only
    // The byte count of data, the UTF-8 byte count of a string; none for url.
    std::optional<qint64> inputBytes() const;

private:
    explicit mxWebToPDFSource(std::variant<QByteArray, QString, QUrl> payload) : m_payload(std::move(payload)) {}

    std::variant<QByteArray, QString, QUrl> m_payload;
};

// How one conversion runs. The defaults are the program's; the mail
// conversion turns scripts and remote content off, tests shorten the times.
struct mxWebToPDFOptions
{
    // Scripts of the page itself (the engines' own probe and style scripts
    // run apart from the page and are not affected).
    bool allowScripts = true;
    // Loads of http and https resources (images, style sheets, frames).
    bool allowRemoteContent = true;
    // From the start of loading to printing whatever the page shows.
    std::chrono::milliseconds timeout{10000};
    // Delay before each check whether the page's remote images have arrived.
    std::chrono::milliseconds imageCheckInterval{500};
    // The caller waits at most timeout + this for one engine.
    std::chrono::milliseconds extraWait{5000};
    // Where "Web2PDFEngine" and "EmailNoBackground" are read; the standard
    // user defaults when null.
    UserDefaults *defaults = nullptr;

    UserDefaults &userDefaults() const { return defaults ? *defaults : UserDefaults::standard(); }
    // "EmailNoBackground": backgrounds are not printed.
    bool noBackground() const { return userDefaults().boolValue(QStringLiteral("EmailNoBackground")); }
};

// What both engines share: the page they print on, the largest HTML they
// take, the probe of remote images and its reading.
namespace WebToPDFSetup {

// HTML bytes above this are rendered by neither engine: Chromium takes HTML
// without an address only as one data address, whose length it limits, and
// the legacy engine lays its page out on the main thread, where a larger
// page would hold the program up (and a page bloated to hundreds of
// megabytes would exhaust its memory).
inline constexpr qint64 kMaximumHTMLBytes = 1500000;

// A4, 595 x 842 pt; margins top 28.35, left 56.7, bottom 28.35, right
// 28.35 pt (1, 2, 1, 1 cm).
QPageLayout pageLayout();
// The size of the view a page is laid out in before printing: 800 x 800·√2
// points, the ISO A-series aspect.
inline constexpr double kViewWidth = 800.0;
inline constexpr double kViewHeight = 1131.370849898476;

// Script run in the loaded page: "count:finished" of the images whose
// source is an http or https address (for example "3:1"). Other images
// (inline data, content ids, files) are not waited for.
QString imageProbeScript();

// The probe's answer as (count, finished): split at colons with empty
// pieces dropped, exactly two decimal integers; none otherwise.
struct ImageProbeAnswer
{
    qint64 counted = 0;
    qint64 finished = 0;
    // The page is ready when it has no remote image or all have finished.
    bool isReady() const { return counted == 0 || finished >= counted; }
};
std::optional<ImageProbeAnswer> readImageProbeAnswer(const QString &answer);

// Script added to a page so that its backgrounds and colours print as shown:
// one style rule setting print-color-adjust to exact on every element and
// its ::before and ::after.
QString printColourScript();

// A new file name in the application's temporary folder for one print: a
// fresh UUID + ".pdf". Empty when the folder cannot be had.
QString newPrintTargetPath();

// Puts `work` on the main thread's event queue; nothing when there is no
// application object.
void runOnMainThread(std::function<void()> work);
// Whether the calling thread is the application's main thread.
bool isMainThread();

} // namespace WebToPDFSetup

} // namespace kelvara
