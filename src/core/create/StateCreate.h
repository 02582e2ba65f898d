#pragma once

#include "core/foundation/decimal/TaxRate.h"

#include <QMap>
#include <QObject>
#include <QString>

namespace kelvara {

// Which flow the creation panel serves; it decides which rows the creation
// form shows (CreateFormRows.h).
enum class StateCreateMode {
    create,
    fake,
    migrate,
    duplicate,
};

// What the creation panel and its form edit, and what every creation flow
// receives once the user confirmed the panel: the new library's storage
// type, its first currency and tax rates, the copy options, the encryption
// with its password, and the number of sample documents. A property whose
// control the form did not show keeps its initial value.
//
// Observable: every setter that changes a value emits changed(); a change of
// isPackage also emits isPackageChanged().
//
// Main thread only, like the panel that owns it.
class StateCreate : public QObject
{
    Q_OBJECT

public:
    // Starts with `currency` ("USD" when empty) and `taxRates`; every flag
    // off, no password, 250 sample documents, a package in mode create.
    StateCreate(const QString &currency, const QMap<QString, TaxRate> &taxRates, QObject *parent = nullptr);

    StateCreateMode mode() const { return m_mode; }
    const QString &currency() const { return m_currency; }
    // Rate key (taxRateKeyFormatter's text) -> rate.
    const QMap<QString, TaxRate> &taxRates() const { return m_taxRates; }
    bool isPackage() const { return m_isPackage; }
    bool openAfter() const { return m_openAfter; }
    bool stripOriginal() const { return m_stripOriginal; }
    bool stripHistory() const { return m_stripHistory; }
    bool repairMode() const { return m_repairMode; }
    bool reimportOrphans() const { return m_reimportOrphans; }
    bool skipAssetCheck() const { return m_skipAssetCheck; }
    bool useEncryption() const { return m_useEncryption; }
    const QString &password() const { return m_password; }
    const QString &passwordConfirm() const { return m_passwordConfirm; }
    int fakeCount() const { return m_fakeCount; }

    void setMode(StateCreateMode mode);
    void setCurrency(const QString &currency);
    void setTaxRates(const QMap<QString, TaxRate> &taxRates);
    void removeTaxRate(const QString &key);
    void setIsPackage(bool isPackage);
    void setOpenAfter(bool on);
    void setStripOriginal(bool on);
    void setStripHistory(bool on);
    void setRepairMode(bool on);
    void setReimportOrphans(bool on);
    void setSkipAssetCheck(bool on);
    void setUseEncryption(bool on);
    void setPassword(const QString &password);
    void setPasswordConfirm(const QString &passwordConfirm);
    void setFakeCount(int count);

    // True without encryption; with it, only for a non-empty password that
    // equals its confirmation exactly.
    bool isPasswordValid() const;
    // passwordStrength() of the password (PasswordStrength.h).
    double passwordStrength() const;
    // The password the flows use: the password while encryption is on,
    // else none (an empty text).
    QString effectivePassword() const { return m_useEncryption ? m_password : QString(); }

    // The information lines the panel logs when it ends: currency, tax rates
    // and storage type.
    QString taxRatesDescription() const;

Q_SIGNALS:
    void changed();
    void isPackageChanged(bool isPackage);

private:
    template<typename Value>
    void assign(Value &field, const Value &value);

    StateCreateMode m_mode = StateCreateMode::create;
    QString m_currency;
    QMap<QString, TaxRate> m_taxRates;
    bool m_isPackage = true;
    bool m_openAfter = false;
    bool m_stripOriginal = false;
    bool m_stripHistory = false;
    bool m_repairMode = false;
    bool m_reimportOrphans = false;
    bool m_skipAssetCheck = false;
    bool m_useEncryption = false;
    QString m_password;
    QString m_passwordConfirm;
    int m_fakeCount = 250;
};

// The ISO code of the current locale's currency; "USD" when it has none.
QString currentLocaleCurrencyCode();

} // namespace kelvara
