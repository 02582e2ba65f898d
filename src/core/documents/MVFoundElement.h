#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace kelvara {

// A value that the feature script found on a shown page, with the kind its
// class tells: a title text, an IBAN, a VAT identification number, a date or
// an amount. Each element is made with its value and never changes; two
// elements are equal only when they are the same object, so hold them by
// shared_ptr and compare the pointers.
//
// Plain immutable data: safe to read from any thread.
class MVFoundElement
{
public:
    virtual ~MVFoundElement() = default;
    Q_DISABLE_COPY_MOVE(MVFoundElement)

    const std::optional<QString> &string() const { return m_string; }

protected:
    explicit MVFoundElement(std::optional<QString> string) : m_string(std::move(string)) {}

private:
    const std::optional<QString> m_string;
};

class MVFoundIdentifier final : public MVFoundElement
{
public:
    explicit MVFoundIdentifier(std::optional<QString> text) : MVFoundElement(std::move(text)) {}
};

class MVFoundIBAN final : public MVFoundElement
{
public:
    explicit MVFoundIBAN(std::optional<QString> text) : MVFoundElement(std::move(text)) {}
};

class MVFoundVatId final : public MVFoundElement
{
public:
    explicit MVFoundVatId(std::optional<QString> text) : MVFoundElement(std::move(text)) {}
};

class MVFoundDate final : public MVFoundElement
{
public:
    explicit MVFoundDate(std::optional<QDateTime> date) : MVFoundElement(std::nullopt), m_date(std::move(date)) {}
    const std::optional<QDateTime> &date() const { return m_date; }

private:
    const std::optional<QDateTime> m_date;
};

class MVFoundNumber final : public MVFoundElement
{
public:
    explicit MVFoundNumber(std::optional<Decimal> number)
        : MVFoundElement(std::nullopt), m_decimalNumber(std::move(number))
    {
    }
    const std::optional<Decimal> &decimalNumber() const { return m_decimalNumber; }

private:
    const std::optional<Decimal> m_decimalNumber;
};

// The element as the subclass, or null when it is of another kind.
template<typename T>
const T *foundElementCast(const std::shared_ptr<MVFoundElement> &element)
{
    return dynamic_cast<const T *>(element.get());
}

} // namespace kelvara
