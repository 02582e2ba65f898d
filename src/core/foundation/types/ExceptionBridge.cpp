/*
 * Runs a block, catches what it throws and turns it into a BridgedError carrying a name, a code
 * and details. mxCatchException does the catching and picks the name; the templates in the header
 * then throw the error on or pass it to logCaughtException. The type name of an exception can be
 * read only while its handler is running, so it is fetched inside the catch clause.
 */
#include "core/foundation/types/ExceptionBridge.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"

#include <QStringList>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kelvara {

namespace {

// The type of the exception being handled, as written in C++.
QString currentExceptionTypeName()
{
    // Null when no exception is being handled or when it did not come from C++ code.
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown exception");
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
}

} // namespace

// m_what is built from m_reason, not from the moved-from parameter; this relies on m_reason being
// declared before it.
NamedException::NamedException(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name))
    , m_reason(std::move(reason))
    , m_userInfo(std::move(userInfo))
    , m_what(m_reason.toUtf8())
{
}

BridgedError::BridgedError(QString domain, int code, QVariantMap userInfo)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_userInfo(std::move(userInfo))
{
    // Set in the body because description() reads the other three members.
    m_what = description().toUtf8();
}

QString BridgedError::description() const
{
    QString text = QLatin1String("Error Domain=") + m_domain + QLatin1String(" Code=") + QString::number(m_code);
    if (!m_userInfo.isEmpty()) {
        QStringList details;
        for (auto it = m_userInfo.cbegin(); it != m_userInfo.cend(); ++it)
            details.append(it.key() + u'=' + objectDescription(it.value()));
        text += QLatin1String(" UserInfo={") + details.join(QLatin1String(", ")) + u'}';
    }
    return text;
}

Error BridgedError::toError() const
{
    return Error{m_domain, m_code, description()};
}

bool MxExceptionCatcher::mxCatchException(const std::function<void()> &block, std::optional<BridgedError> &error)
{
    try {
        block();
        return true;
    } catch (abi::__forced_unwind &) {
        throw; // a cancelled thread must finish unwinding
    } catch (const BridgedError &caught) {
        error = caught;
    } catch (const NamedException &caught) {
        error.emplace(caught.name(), 0, caught.userInfo());
    } catch (...) {
        error.emplace(currentExceptionTypeName(), 0);
    }
    return false;
}

namespace detail {

void logCaughtException(const BridgedError &error, const std::source_location &where)
{
    try {
        log.warning(QLatin1String("Caught platform exception: ") + error.description(), {}, where);
    } catch (...) {
        // mxTryOrLog never throws; a failing log write has nowhere to go.
    }
}

} // namespace detail

} // namespace kelvara
