#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// A banking application installed on this desktop: a desktop entry named
// after the application's id ("com.moneymoney-app.retail.desktop") in the
// XDG application folders ($XDG_DATA_HOME/applications first, then those
// of $XDG_DATA_DIRS).
struct BankingApplication
{
    QString id;
    QString name;  // the entry's Name, else the id
    QIcon icon;    // the entry's Icon from the icon theme or its path; null without
    QString exec;  // the entry's Exec value
};

// The ids the bank panel offers, in menu order.
const QStringList &bankingApplicationIDs();

// The application's entry, when one is installed whose Exec runs a program.
std::optional<BankingApplication> locateBankingApplication(const QString &id);

// Runs the application's Exec line for `url` as its own process, without a
// shell (%u and its kin become the URL). False when it could not start.
bool openURLWithApplication(const BankingApplication &application, const QString &url);

} // namespace kelvara
