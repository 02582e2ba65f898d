/*
 * Turns an exception pointer into a type name and message by rethrowing it and asking the C++
 * runtime what is being handled.
 */
#include "core/support/ExceptionDescription.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kelvara {
namespace {

// The type of the exception being handled.
QString currentExceptionType()
{
    // Gives a type only while an exception is being handled, so describeException() calls this
    // from inside its catch blocks.
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    // The demangled text is malloc memory, hence free() as deleter. St13runtime_error becomes
    // std::runtime_error; on failure the raw name is used.
    const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                           &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

} // namespace

ExceptionDescription describeException(const std::exception_ptr &exception)
{
    if (!exception)
        return {QStringLiteral("nil"), QString()};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &error) {
        return {currentExceptionType(), QString::fromUtf8(error.what())};
    } catch (...) {
        return {currentExceptionType(), QString()};
    }
}

} // namespace kelvara
