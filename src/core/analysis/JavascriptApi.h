#pragma once

#include <QJSValue>
#include <QMutex>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace kelvara {

// A failure of a script call: `error` for what the runtime found, `reject`
// for a rejection by the script; the message says what happened.
struct JavascriptError
{
    enum class Kind { error, reject };
    Kind kind = Kind::error;
    QString message;

    friend bool operator==(const JavascriptError &, const JavascriptError &) = default;
};

// What a promise-style call completes with: the value the script resolved
// with, or the failure.
using JavascriptOutcome = std::variant<QJSValue, JavascriptError>;

// Runs one analysis script ("dump01", "dump02", ...: a gzipped bundle
// resource ":/scripts/<name>.bin") in a JavaScript context of its own and
// calls its global functions in three ways: synchronously, promise-style
// with a completion called once, and promise-style waited for with a limit.
//
// Each object owns a context (a QJSEngine) on a thread of its own, named
// "kelvara.js." + name, whose event loop also settles the script's promises;
// every script function, the log hook and the resolve and reject functions
// run there. A call that outlives its limit interrupts the context, retires
// its thread and continues in a fresh context; a late settlement of the old
// call is dropped.
//
// Thread-safe: calls may come from any thread except the context's own;
// the blocking form refuses the GUI thread.
class JavascriptApi
{
public:
    using Completion = std::function<void(const JavascriptOutcome &outcome)>;
    static constexpr std::chrono::milliseconds kBlockingLimit{10'000};

    // The context is made, and the script evaluated in it, with the first
    // call (an object made and never called costs no thread), with or
    // without a working script. `limit` bounds the blocking call (and the
    // wait of a synchronous one); tests shorten it.
    JavascriptApi(QString name, std::optional<QString> clearName,
                  std::chrono::milliseconds limit = kBlockingLimit);
    virtual ~JavascriptApi();
    JavascriptApi(const JavascriptApi &) = delete;
    JavascriptApi &operator=(const JavascriptApi &) = delete;

    const QString &initName() const { return m_initName; }
    // The limit of a blocking call.
    std::chrono::milliseconds limit() const { return m_limit; }
    const std::optional<QString> &initClearName() const { return m_initClearName; }

    // The function's result object as a map; nothing when the function is
    // missing, throws, returns no object, or takes longer than the limit.
    std::optional<QVariantMap> call(const QString &methodName, const QVariantList &arguments);
    // Calls the function with resolve, reject and the arguments; returns at
    // once. `completion` runs on the context's thread, at most once.
    void callAsyncWithCompletionHandler(const QString &methodName, const QVariantList &arguments,
                                        Completion completion);
    // The promise-style call waited for at most the limit; nothing on
    // failure, on time-out (the context is then replaced) and on the GUI
    // thread (the script is not called).
    std::optional<QVariantMap> callBlockingReturningObject(const QString &methodName, const QVariantList &arguments);
    // The same waited for at most `limit`; `timedOut`, when given, tells
    // whether the call outlived it.
    std::optional<QVariantMap> callBlockingReturningObject(const QString &methodName, const QVariantList &arguments,
                                                           std::chrono::milliseconds limit, bool *timedOut);
    // Replaces the context by a new one with the script evaluated; the old
    // one is interrupted and its thread ends.
    void reinitialize();

    // The script text of the bundle resource `name`.bin, gunzipped and
    // decoded once per process; nothing (and the error) when it is missing.
    static std::optional<QString> getScript(const QString &name);
    // Puts a script text into the process's cache under `name`, as if read
    // from the bundle (scripts that are no resource: tests).
    static void storeScript(const QString &name, const QString &text);

private:
    class CallBox;
    std::shared_ptr<CallBox> box() const;
    std::shared_ptr<CallBox> makeBox() const;
    void retire(const std::shared_ptr<CallBox> &stale);

    const QString m_initName;
    const std::optional<QString> m_initClearName;
    const std::chrono::milliseconds m_limit;
    mutable QMutex m_boxLock;
    mutable std::shared_ptr<CallBox> m_box; // guarded by m_boxLock; made by the first call
};

} // namespace kelvara
