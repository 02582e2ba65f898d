/*
 * Runs analysis scripts, each in a QJSEngine that lives on its own worker thread, and turns their
 * results into C++ values. A call takes the current CallBox, posts work to its thread, converts
 * the arguments there and hands the outcome back through a promise or a completion. Engine values
 * stay on that thread; the waiting forms get plain maps. When a wait runs out, the box is
 * interrupted and, if still current, replaced by a fresh one. The script texts come from a
 * process-wide cache, so a replacement context needs no second decompression.
 */
#include "core/analysis/JavascriptApi.h"

#include "core/analysis/DataRegistry.h"
#include "core/foundation/data/GzipReader.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/threading/WorkerThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJSEngine>
#include <QObject>
#include <QStringDecoder>

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>

namespace kelvara {

namespace {

// The process-wide script cache; one lock for reading and decompressing.
struct ScriptCache
{
    QMutex lock;
    // Keyed by the bare script name, such as "dump01", without path or ".bin". Failed loads leave
    // no entry, so a later request tries the resource again.
    QHash<QString, QString> texts;
};

ScriptCache &scriptCache()
{
    // A function-local static is built on first use, and C++ guarantees one construction even when
    // several threads arrive together.
    static ScriptCache cache;
    return cache;
}

// The dictionary form of a result: an object that is neither an array nor
// a function, converted by the engine.
std::optional<QVariantMap> dictionaryOf(const QJSValue &value)
{
    // An Error object is refused as well; without this test it would pass as an ordinary object.
    if (!value.isObject() || value.isArray() || value.isCallable() || value.isError())
        return std::nullopt;
    const QVariant converted = value.toVariant();
    // Some objects convert to other types: a Date becomes a QDateTime, for example, and is refused
    // here.
    if (converted.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return converted.toMap();
}

// The script value of a call argument: a data handle becomes the handle
// object built by the context's "__kelvaraHandle"; anything else is
// converted by the engine.
QJSValue scriptArgument(QJSEngine *engine, const QVariant &argument)
{
    if (argument.metaType() == QMetaType::fromType<DataHandle>()) {
        // The size crosses as a double, the script's own number type, which holds whole numbers
        // exactly up to 2^53.
        const DataHandle handle = argument.value<DataHandle>();
        return engine->globalObject().property(QStringLiteral("__kelvaraHandle"))
            .call({QJSValue(handle.id), QJSValue(double(handle.size))});
    }
    return engine->toScriptValue(argument);
}

} // namespace

// The native side of a data handle's two functions: reads and removals in
// the shared registry. Lives on the context's thread.
class DataHandleNatives : public QObject
{
    Q_OBJECT
public:
    explicit DataHandleNatives(QJSEngine *engine) : m_engine(engine) {}

    // Answers null when the registry gives no text, otherwise an object with the text, the offset
    // it starts at and the length really covered. The script calls it through the getChunk closure
    // of a handle object, which supplies the identifier.
    Q_INVOKABLE QJSValue getChunk(const QString &identifier, double offset, double length)
    {
        // Script numbers that are no whole numbers in range are refused like
        // any invalid request.
        constexpr double limit = 9007199254740992.0; // 2^53
        // 1.5 fails the floor comparison, NaN fails it because it equals nothing, and infinity
        // passes it but fails the range test. The check has to come before the casts below, since
        // converting an out-of-range double to an integer is undefined.
        const bool whole = offset == std::floor(offset) && length == std::floor(length) && std::abs(offset) < limit
                           && std::abs(length) < limit;
        const qint64 from = whole ? qint64(offset) : -1;
        const qint64 count = whole ? qint64(length) : -1;
        const std::optional<QString> text = DataRegistry::shared().getChunk(identifier, from, count);
        if (!text)
            return QJSValue(QJSValue::NullValue);
        const qint64 size = DataRegistry::shared().size(identifier).value_or(0);
        QJSValue chunk = m_engine->newObject();
        chunk.setProperty(QStringLiteral("data"), *text);
        chunk.setProperty(QStringLiteral("offset"), double(from));
        // Near the end less is left than was asked for: with size 100, offset 90 and length 20
        // this gives min(10, 20) = 10.
        chunk.setProperty(QStringLiteral("actualLength"), double(std::min(size - from, count)));
        return chunk;
    }

    Q_INVOKABLE void cleanup(const QString &identifier) { DataRegistry::shared().remove(identifier); }

private:
    QJSEngine *m_engine;
};

// The native side of the globals a script sees: the log hook, and the
// conversions of bytes that the engine's interpreter would take seconds
// for in a file of a few megabytes (bytes travel as ArrayBuffers). Lives
// on the context's thread.
class ScriptNatives : public QObject
{
    Q_OBJECT
public:
    explicit ScriptNatives(QString tag) : m_function(std::move(tag).toUtf8()) {}

    // Empty for text that is no base64.
    Q_INVOKABLE QByteArray base64Decode(const QString &text) const
    {
        // toLatin1 turns characters outside Latin-1 into '?', which is not in the base64 alphabet,
        // so such text aborts the decoding instead of slipping through.
        const QByteArray::FromBase64Result decoded
            = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? decoded.decoded : QByteArray();
    }
    Q_INVOKABLE QString base64Encode(const QByteArray &bytes) const { return QString::fromLatin1(bytes.toBase64()); }
    // A byte-order mark is dropped; a malformed sequence becomes U+FFFD.
    Q_INVOKABLE QString utf8Decode(const QByteArray &bytes) const
    {
        return QString::fromUtf8(bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes);
    }
    Q_INVOKABLE QString latin1(const QByteArray &bytes) const { return QString::fromLatin1(bytes); }
    // The low byte of every UTF-16 unit.
    Q_INVOKABLE QByteArray latin1Bytes(const QString &text) const
    {
        // The buffer may start uninitialized because the loop writes each byte. For units up to
        // U+00FF this reverses latin1(); a higher unit loses its upper byte, so U+20AC gives the
        // byte AC.
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            bytes[i] = char(text.at(i).unicode() & 0xff);
        return bytes;
    }

    // Logs one message of the script. A call with an undefined level, tag or message is dropped
    // without a trace, and so is a level outside 0 to 3.
    Q_INVOKABLE void nativeLogInfo(const QJSValue &level, const QJSValue &tag, const QJSValue &message)
    {
        if (level.isUndefined() || tag.isUndefined() || message.isUndefined())
            return;
        // The level is cut to one byte before the test: 3 passes, 4 is dropped, and -1 wraps to
        // 255 and is dropped too.
        const quint8 byte = quint8(qint64(level.toNumber()));
        if (byte >= 4)
            return;
        const QString tagText = tag.toString();
        // The handler takes raw character pointers, so this array has to stay alive until log()
        // returns; m_function is kept as bytes for the same reason.
        const QByteArray file = tagText.toUtf8();
        MxLogger::shared().handler()->log(byte, file.constData(), m_function.constData(), -1, tagText,
                                          message.toString(), {});
    }

private:
    QByteArray m_function;
};

// The resolve and reject functions of one promise-style call.
class ScriptSettlement : public QObject
{
    Q_OBJECT
public:
    explicit ScriptSettlement(std::function<void(const JavascriptOutcome &)> once) : m_once(std::move(once)) {}

    // The value is passed on as an engine value, so the receiver must convert it on this thread
    // before giving it to another one.
    Q_INVOKABLE void resolve(const QJSValue &value) { m_once(value); }
    Q_INVOKABLE void reject(const QJSValue &value)
    {
        // Every engine value has a string form ("undefined" included).
        m_once(JavascriptError{JavascriptError::Kind::reject, value.toString()});
    }

private:
    std::function<void(const JavascriptOutcome &)> m_once;
};

// One context: the engine, the thread it runs on, and the completion of a
// promise-style call while its function starts. The engine is made, used
// and deleted on the thread only.
class JavascriptApi::CallBox
{
public:
    explicit CallBox(const QString &name) : m_worker(QStringLiteral("kelvara.js.") + name) {}

    ~CallBox()
    {
        // Interrupting first makes a running script return; otherwise the worker could not get to
        // the work that finish() hands it.
        if (m_engine.load())
            m_engine.load()->setInterrupted(true);
        // The engine is deleted on the thread that made it, together with the native objects
        // parented to it. The exchange leaves null behind, so interrupt() finds no stale pointer
        // afterwards.
        m_worker.finish([this] { delete m_engine.exchange(nullptr); });
    }

    CallBox(const CallBox &) = delete;
    CallBox &operator=(const CallBox &) = delete;

    void post(std::function<void()> work) { m_worker.post(std::move(work)); }

    // May be called from other threads while a script runs. The flag is not cleared again in this
    // class, so an interrupted engine fails its further calls and the box has to be replaced, not
    // reused.
    void interrupt()
    {
        if (QJSEngine *engine = m_engine.load())
            engine->setInterrupted(true);
    }

    // Null until the first posted work has stored the engine. makeBox() waits for that work, so
    // the boxes it returns have one.
    QJSEngine *engine() const { return m_engine.load(); }
    void setEngine(QJSEngine *engine) { m_engine.store(engine); }

    // Touched by work on the context's thread only, hence without a lock. It is set while a
    // promise-style function is being started and null otherwise.
    std::function<void(const JavascriptOutcome &)> pendingCompletion;

private:
    // Declared before m_worker and so destroyed after it: work still running on the thread can
    // read the engine pointer.
    std::atomic<QJSEngine *> m_engine{nullptr};
    WorkerThread m_worker; // ends after the calls posted to it
};

JavascriptApi::JavascriptApi(QString name, std::optional<QString> clearName, std::chrono::milliseconds limit)
    : m_initName(std::move(name)), m_initClearName(std::move(clearName)), m_limit(limit)
{
}

JavascriptApi::~JavascriptApi() = default;

// Returns an owning copy, so the caller's box stays alive even if reinitialize() swaps m_box
// meanwhile. The lock is held while the first box is made; two threads making the first call
// therefore share one context instead of building two.
std::shared_ptr<JavascriptApi::CallBox> JavascriptApi::box() const
{
    QMutexLocker locker(&m_boxLock);
    if (!m_box)
        m_box = makeBox();
    return m_box;
}

// Builds a box and blocks until its first work has installed the natives and evaluated the script.
// Failures are logged but still yield a box, so the caller gets no null pointer.
std::shared_ptr<JavascriptApi::CallBox> JavascriptApi::makeBox() const
{
    auto made = std::make_shared<CallBox>(m_initName);
    std::promise<void> ready;
    std::future<void> done = ready.get_future();
    const QString name = m_initName;
    // The script's log lines carry the clear name when there is one: "js-einvoice" for the script
    // "dump01".
    const QString function = m_initClearName.value_or(m_initName);
    CallBox *box = made.get();
    // Capturing the local promise by reference, and the box by raw pointer, works because this
    // function waits below until the promise is set. Each way out of the work must therefore set
    // it, or the caller would wait forever.
    box->post([box, name, function, &ready] {
        auto *engine = new QJSEngine;
        box->setEngine(engine);
        engine->installExtensions(QJSEngine::ConsoleExtension);
        // The natives are made here so that they belong to the context's thread. Having the engine
        // as parent ties their life to it and keeps the script's garbage collector from deleting
        // them.
        auto *natives = new ScriptNatives(function);
        natives->setParent(engine);
        engine->globalObject().setProperty(QStringLiteral("__kelvaraNatives"),
                                           engine->newQObject(natives));
        // The wrappers and native objects are installed before the script is evaluated, so its
        // top-level code can already use them.
        engine->evaluate(QStringLiteral("function nativeLogInfo(level, tag, message) {"
                                        " __kelvaraNatives.nativeLogInfo(level, tag, message); }"));
        auto *data = new DataHandleNatives(engine);
        data->setParent(engine);
        engine->globalObject().setProperty(QStringLiteral("__kelvaraData"), engine->newQObject(data));
        engine->evaluate(QStringLiteral("function __kelvaraHandle(id, size) { return { id: id, size: size,"
                                        " getChunk: function (offset, length) {"
                                        " return __kelvaraData.getChunk(id, offset, length); },"
                                        " cleanup: function () { __kelvaraData.cleanup(id); } }; }"));
        const std::optional<QString> script = getScript(name);
        // The engine is already stored at this point, so later calls on a context without a script
        // end as "method not found" and do not meet a null engine.
        if (!script) {
            log.error(QStringLiteral("#js No script found for ") + name);
            ready.set_value();
            return;
        }
        const QJSValue result = engine->evaluate(*script, name + QStringLiteral(".js"));
        if (result.isError() || engine->hasError()) {
            // catchError() also takes the pending error out of the engine, so it is not mistaken
            // for a failure of the next call.
            const QJSValue exception = engine->hasError() ? engine->catchError() : result;
            const QString text = exception.isUndefined() ? QStringLiteral("unknown error") : exception.toString();
            log.error(QStringLiteral("#js Failed to evaluate JavaScript for ") + name + QStringLiteral(": ") + text);
        } else {
            log.debug(QStringLiteral("#js Successfully initialized JavaScript context for ") + name);
        }
        ready.set_value();
    });
    done.wait();
    return made;
}

// Called after a time-out with the box the call had used. If m_box already points elsewhere,
// another call has replaced the context, and the fresh one is kept.
void JavascriptApi::retire(const std::shared_ptr<CallBox> &stale)
{
    // The stale context may be running away: interrupting it lets its thread
    // reach the event loop, where the box's end quits it.
    stale->interrupt();
    bool current = false;
    {
        // The lock covers the comparison only: reinitialize() takes the same non-recursive mutex
        // and would deadlock if it were still held.
        QMutexLocker locker(&m_boxLock);
        current = m_box == stale;
    }
    if (current)
        reinitialize();
}

void JavascriptApi::reinitialize()
{
    log.warning(QStringLiteral("#js Reinitializing JavaScript context after timeout \u2014 old thread may remain blocked"));
    // The new context is built before the lock is taken, so other callers are not held up while
    // the script is evaluated; until the swap they still get the old box.
    std::shared_ptr<CallBox> fresh = makeBox();
    // Declared outside the locked block so that dropping the last reference, which stops a thread,
    // happens after the mutex is released.
    std::shared_ptr<CallBox> old;
    {
        QMutexLocker locker(&m_boxLock);
        old = std::exchange(m_box, std::move(fresh));
    }
    if (old)
        old->interrupt();
    // The old box ends when its last call lets go of it.
}

std::optional<QVariantMap> JavascriptApi::call(const QString &methodName, const QVariantList &arguments)
{
    const std::shared_ptr<CallBox> current = box();
    // Shared with the posted work: after a time-out this function returns while the work may still
    // set its answer, and that late value is then discarded with the promise.
    auto answer = std::make_shared<std::promise<std::optional<QVariantMap>>>();
    std::future<std::optional<QVariantMap>> future = answer->get_future();
    // The work gets a raw pointer, because an owning one could make the context's own thread run
    // the box's destructor. The caller's reference keeps the box alive during the wait.
    CallBox *raw = current.get();
    current->post([raw, methodName, arguments, answer] {
        QJSEngine *engine = raw->engine();
        const QJSValue function = engine->globalObject().property(methodName);
        if (!function.isCallable()) {
            log.warning(QStringLiteral("#js Method with name ") + methodName + QStringLiteral(" not found"));
            answer->set_value(std::nullopt);
            return;
        }
        QJSValueList values;
        for (const QVariant &argument : arguments)
            values.append(scriptArgument(engine, argument));
        const QJSValue result = function.call(values);
        if (result.isError() || engine->hasError()) {
            const QJSValue exception = engine->hasError() ? engine->catchError() : result;
            log.warning(QStringLiteral("#js runtime exception: ") + exception.toString());
            log.warning(QStringLiteral("#js Error calling method ") + methodName + QStringLiteral(": ")
                        + exception.toString());
            answer->set_value(std::nullopt);
            return;
        }
        if (result.isUndefined() || result.isNull()) {
            log.warning(QStringLiteral("#js Method with name ") + methodName
                        + QStringLiteral(" did not return a result"));
            answer->set_value(std::nullopt);
            return;
        }
        // Converted here on the context's thread, so only a plain map crosses to the caller. A
        // number, text or array becomes an empty answer without a log line.
        answer->set_value(dictionaryOf(result));
    });
    if (future.wait_for(m_limit) == std::future_status::ready)
        return future.get();
    // arg() applies to the last literal only, so a "%1" inside the method name is left alone. A
    // limit of 2500 ms is printed as 2.5 seconds.
    log.warning(QStringLiteral("#js JavaScript method '") + methodName + QStringLiteral("' timed out after %1 seconds \u2014 reinitializing context").arg(m_limit.count() / 1000.0));
    retire(current);
    return std::nullopt;
}

void JavascriptApi::callAsyncWithCompletionHandler(const QString &methodName, const QVariantList &arguments,
                                                   Completion completion)
{
    const std::shared_ptr<CallBox> current = box();
    CallBox *raw = current.get();
    // The work holds no owner of the box: a box must never end on its own
    // thread. It lives while the object holds it; ending it runs the work
    // already posted (interrupted) before the thread stops.
    current->post([raw, methodName, arguments, completion = std::move(completion)] {
        // A plain bool is enough, since the function, its resolve and reject and the error path
        // below run on this one thread. It is shared because the script may keep the two functions
        // after this work has returned.
        auto completed = std::make_shared<bool>(false);
        auto once = [completed, completion](const JavascriptOutcome &outcome) {
            if (*completed)
                return;
            *completed = true;
            completion(outcome);
        };
        // Uses the same flag as resolve and reject: if the script resolves and then throws, the
        // first outcome stands and the error is only logged.
        raw->pendingCompletion = once;
        QJSEngine *engine = raw->engine();
        auto *settlement = new ScriptSettlement(once);
        // The engine owns the settlement, as a promise may settle long after this work has ended.
        settlement->setParent(engine);
        // Wraps the object's two methods in plain functions, which a script can store or pass on
        // as callbacks without losing the object they belong to.
        const QJSValue adapter = engine->evaluate(
            QStringLiteral("(function (o) { return [function (v) { o.resolve(v); }, function (v) { o.reject(v); }]; })"));
        const QJSValue pair = adapter.call({engine->newQObject(settlement)});
        const QJSValue function = engine->globalObject().property(methodName);
        if (!function.isCallable()) {
            log.warning(QStringLiteral("#js JavaScript method '") + methodName + QStringLiteral("' not found in context"));
            once(JavascriptError{JavascriptError::Kind::error,
                                 QStringLiteral("JavaScript method '") + methodName + QStringLiteral("' not found")});
            raw->pendingCompletion = nullptr;
            return;
        }
        // The script function receives resolve first, then reject, then the caller's arguments in
        // their order.
        QJSValueList values{pair.property(0), pair.property(1)};
        for (const QVariant &argument : arguments)
            values.append(scriptArgument(engine, argument));
        // The return value is examined for an error only; a result has to come through resolve. A
        // function that calls neither resolve nor reject and does not fail leaves the completion
        // uncalled.
        const QJSValue result = function.call(values);
        if (result.isError() || engine->hasError()) {
            const QJSValue exception = engine->hasError() ? engine->catchError() : result;
            const QString text = exception.isUndefined() ? QStringLiteral("unknown error") : exception.toString();
            log.warning(QStringLiteral("#js runtime exception: ") + text);
            if (raw->pendingCompletion)
                raw->pendingCompletion(JavascriptError{JavascriptError::Kind::error, text});
        }
        raw->pendingCompletion = nullptr;
    });
}

std::optional<QVariantMap> JavascriptApi::callBlockingReturningObject(const QString &methodName,
                                                                      const QVariantList &arguments)
{
    return callBlockingReturningObject(methodName, arguments, m_limit, nullptr);
}

std::optional<QVariantMap> JavascriptApi::callBlockingReturningObject(const QString &methodName,
                                                                      const QVariantList &arguments,
                                                                      std::chrono::milliseconds limit, bool *timedOut)
{
    // Cleared before the first return, so a refusal on the main thread is not reported as a
    // time-out.
    if (timedOut)
        *timedOut = false;
    // Tested before box(), so a refused call does not create a context either.
    if (isMainThread()) {
        log.warning(QStringLiteral("#js callBlockingReturningObject should not be called on the main thread!"));
        return std::nullopt;
    }
    // Outlives this function through the completion, which may arrive after the wait was given up.
    // The flag guards the promise, because a second set_value would throw.
    struct Holder
    {
        std::promise<std::optional<QVariantMap>> answer;
        std::atomic<bool> set{false};
    };
    auto holder = std::make_shared<Holder>();
    std::future<std::optional<QVariantMap>> future = holder->answer.get_future();
    // Taken before the call so that, on time-out, retire() can tell whether the object has moved
    // to another context since.
    const std::shared_ptr<CallBox> current = box();
    callAsyncWithCompletionHandler(methodName, arguments, [holder, methodName](const JavascriptOutcome &outcome) {
        std::optional<QVariantMap> value;
        if (const auto *error = std::get_if<JavascriptError>(&outcome)) {
            log.warning(QStringLiteral("#js Error: ") + error->message);
        } else {
            const QJSValue &result = std::get<QJSValue>(outcome);
            // Runs on the context's thread, where the engine value may be read; the waiting thread
            // receives the converted map.
            if (result.isUndefined() || result.isNull())
                log.warning(QStringLiteral("#js JavaScript method '") + methodName
                            + QStringLiteral("' returned undefined or null"));
            else
                value = dictionaryOf(result);
        }
        if (!holder->set.exchange(true))
            holder->answer.set_value(std::move(value));
    });
    if (future.wait_for(limit) == std::future_status::ready)
        return future.get();
    log.warning(QStringLiteral("#js JavaScript method '") + methodName
                + QStringLiteral("' timed out after %1 seconds \u2014 reinitializing context").arg(limit.count() / 1000.0));
    retire(current);
    if (timedOut)
        *timedOut = true;
    return std::nullopt;
}

std::optional<QString> JavascriptApi::getScript(const QString &name)
{
    ScriptCache &cache = scriptCache();
    // Held through reading and decompressing, so two contexts asking for the same script at once
    // do the work once; the second finds the entry.
    QMutexLocker locker(&cache.lock);
    if (auto found = cache.texts.constFind(name); found != cache.texts.cend())
        return *found;
    const QString path = QStringLiteral(":/scripts/") + name + QStringLiteral(".bin");
    QFile file(path);
    if (!file.exists()) {
        log.error(QStringLiteral("#js Failed to find script resource ") + name + QStringLiteral(".bin in bundle ")
                  + QStringLiteral(":/scripts"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log.warning(QStringLiteral("#js error getScript: ") + file.errorString());
        return std::nullopt;
    }
    Result<QByteArray> bytes = mxGunzipped(file.readAll());
    if (!bytes) {
        log.warning(QStringLiteral("#js error getScript: ") + bytes.error().message);
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() is lazy: the conversion to QString does the decoding. Naming the type here is what
    // makes the hasError() test below meaningful.
    const QString text = decoder.decode(bytes.value());
    if (decoder.hasError()) {
        log.error(QStringLiteral("#js Failed to decode script as UTF-8 for ") + name + QStringLiteral(" with ")
                  + QString::number(bytes.value().size()) + QStringLiteral(" bytes"));
        return std::nullopt;
    }
    cache.texts.insert(name, text);
    return text;
}

// Replaces an entry of the same name. Contexts already made keep the text they evaluated; the new
// one is used from the next context on.
void JavascriptApi::storeScript(const QString &name, const QString &text)
{
    ScriptCache &cache = scriptCache();
    QMutexLocker locker(&cache.lock);
    cache.texts.insert(name, text);
}

} // namespace kelvara

#include "JavascriptApi.moc"
