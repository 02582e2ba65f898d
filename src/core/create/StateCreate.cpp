/*
 * Holds the choices of the creation panel and tells observers when one of them changes. Most
 * setters go through assign(), which compares, stores and then emits changed(); removing a tax
 * rate and switching the storage type do the same by hand, as they need a different test or a
 * second signal. The remaining functions derive something from the fields without changing them:
 * whether the password may be used, its strength, and a text of the tax rates.
 */
#include "core/create/StateCreate.h"

#include "core/create/PasswordStrength.h"

#include <QLocale>
#include <QStringList>

namespace kelvara {

StateCreate::StateCreate(const QString &currency, const QMap<QString, TaxRate> &taxRates, QObject *parent)
    : QObject(parent), m_currency(currency.isEmpty() ? QStringLiteral("USD") : currency), m_taxRates(taxRates)
{
}

template<typename Value>
void StateCreate::assign(Value &field, const Value &value)
{
    // A slot of changed() that writes the same value back ends here, so a control and this object
    // can update each other without a loop.
    if (field == value)
        return;
    // Stored before the signal goes out, so slots that read the getter see the new value.
    field = value;
    Q_EMIT changed();
}

void StateCreate::setMode(StateCreateMode mode) { assign(m_mode, mode); }
void StateCreate::setCurrency(const QString &currency) { assign(m_currency, currency); }
void StateCreate::setTaxRates(const QMap<QString, TaxRate> &taxRates) { assign(m_taxRates, taxRates); }

void StateCreate::removeTaxRate(const QString &key)
{
    // remove() gives the number of entries taken out; an unknown key gives 0 and stays silent.
    if (m_taxRates.remove(key) > 0)
        Q_EMIT changed();
}

void StateCreate::setIsPackage(bool isPackage)
{
    // Not done with assign(), because the second signal must go out only on a real change too.
    if (m_isPackage == isPackage)
        return;
    m_isPackage = isPackage;
    Q_EMIT changed();
    Q_EMIT isPackageChanged(isPackage);
}

void StateCreate::setOpenAfter(bool on) { assign(m_openAfter, on); }
void StateCreate::setStripOriginal(bool on) { assign(m_stripOriginal, on); }
void StateCreate::setStripHistory(bool on) { assign(m_stripHistory, on); }
void StateCreate::setRepairMode(bool on) { assign(m_repairMode, on); }
void StateCreate::setReimportOrphans(bool on) { assign(m_reimportOrphans, on); }
void StateCreate::setSkipAssetCheck(bool on) { assign(m_skipAssetCheck, on); }
void StateCreate::setUseEncryption(bool on) { assign(m_useEncryption, on); }
void StateCreate::setPassword(const QString &password) { assign(m_password, password); }
void StateCreate::setPasswordConfirm(const QString &passwordConfirm) { assign(m_passwordConfirm, passwordConfirm); }
void StateCreate::setFakeCount(int count) { assign(m_fakeCount, count); }

bool StateCreate::isPasswordValid() const
{
    // With encryption on, "abc" and "abc" pass, "abc" and "Abc" do not, and two empty fields fail
    // although they are equal.
    return !m_useEncryption || (!m_password.isEmpty() && m_password == m_passwordConfirm);
}

double StateCreate::passwordStrength() const { return kelvara::passwordStrength(m_password); }

QString StateCreate::taxRatesDescription() const
{
    QStringList entries;
    // QMap iterates by key as text, so the rates 7.5 and 19 under the keys "7.5" and "19" give
    // "{19: 19, 7.5: 7.5}".
    for (auto it = m_taxRates.cbegin(); it != m_taxRates.cend(); ++it)
        entries.append(it.key() + QStringLiteral(": ") + QString::number(it->rate, 'g', QLocale::FloatingPointShortest));
    return u'{' + entries.join(QStringLiteral(", ")) + u'}';
}

QString currentLocaleCurrencyCode()
{
    const QString code = QLocale().currencySymbol(QLocale::CurrencyIsoCode);
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

} // namespace kelvara
