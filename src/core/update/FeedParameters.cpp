/*
 * Gathers facts about the program and the system and turns them into the query of the update
 * feed's address. FeedFacts::current() fills the facts, list() gives them names, order and
 * fallbacks, and requestUrl() encodes that list. The fallbacks are put in late, so the facts
 * themselves still tell a missing value from a given one.
 */
#include "core/update/FeedParameters.h"

#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/environment/Version.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrlQuery>

namespace kelvara {

namespace {

// The distribution's version ("12", "24.04") as three numbers; the
// kernel's when the distribution names none.
QString systemVersion()
{
    // Anchored at the start with optional second and third numbers: "12" gives "12.0.0",
    // "6.1.0-13-amd64" gives "6.1.0". A text that does not begin with a digit does not match, and
    // the next candidate is tried.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    for (const QString &candidate : {QSysInfo::productVersion(), QSysInfo::kernelVersion()}) {
        const QRegularExpressionMatch match = numbers.match(candidate);
        if (!match.hasMatch())
            continue;
        QStringList parts;
        // Going through toInt() drops leading zeros, so "24.04" becomes "24.4.0".
        for (int i = 1; i <= 3; ++i)
            parts << (match.captured(i).isEmpty() ? QStringLiteral("0") : QString::number(match.captured(i).toInt()));
        return parts.join(u'.');
    }
    return QStringLiteral("0.0.0");
}

QString hardwareModel()
{
    QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (file.open(QIODevice::ReadOnly)) {
        // Reads at most 256 bytes, cuts at the first NUL and trims the line end. A missing,
        // unreadable or blank entry falls through to the CPU architecture.
        const QString model = QString::fromUtf8(file.read(256)).section(QChar(0), 0, 0).trimmed();
        if (!model.isEmpty())
            return model;
    }
    return QSysInfo::currentCpuArchitecture();
}

std::optional<QString> textEntry(const QVariantMap &info, const QString &key)
{
    // The type is checked because toString() would also convert a number; an entry that is no
    // string counts as absent.
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

FeedFacts FeedFacts::current()
{
    const QVariantMap info = mainBundleInfo();
    const QLocale locale;
    FeedFacts facts;
    facts.bundleIdentifier = QStringLiteral(KELVARA_BUNDLE_IDENTIFIER);
    facts.shortVersion = textEntry(info, QStringLiteral("CFBundleShortVersionString"));
    facts.buildVersion = textEntry(info, QStringLiteral("CFBundleVersion"));
    facts.osVersion = systemVersion();
    facts.preferredLanguages = locale.uiLanguages();
    facts.localeName = locale.name();
    facts.region = locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    facts.model = hardwareModel();
    return facts;
}

namespace FeedParameters {

QString userAgent(const FeedFacts &facts)
{
    // Missing parts leave their separators standing: without a build the text ends in "+", without
    // both versions it ends in "@+".
    return facts.bundleIdentifier + u'@' + facts.shortVersion.value_or(QString()) + u'+'
           + facts.buildVersion.value_or(QString());
}

QList<QPair<QString, QString>> list(const FeedFacts &facts)
{
    // The same missing version is sent in two ways: as an empty part in "rn", but as "0.0" and "0"
    // in "version" and "build".
    QList<QPair<QString, QString>> parameters{
        {QStringLiteral("rn"), userAgent(facts)},
        {QStringLiteral("os"), facts.osVersion},
        {QStringLiteral("lang"), facts.preferredLanguages.isEmpty() ? QStringLiteral("en") : facts.preferredLanguages.first()},
        {QStringLiteral("locale"), facts.localeName},
        {QStringLiteral("regio"), facts.region.isEmpty() ? QStringLiteral("XX") : facts.region},
        {QStringLiteral("model"), facts.model},
        {QStringLiteral("version"), facts.shortVersion.value_or(QStringLiteral("0.0"))},
        {QStringLiteral("build"), facts.buildVersion.value_or(QStringLiteral("0"))},
    };
    if (facts.clientId)
        parameters.append({QStringLiteral("cid"), *facts.clientId});
    parameters.append({QStringLiteral("aid"), facts.userId});
    return parameters;
}

QUrl requestUrl(const QUrl &feed, const FeedFacts &facts)
{
    QUrlQuery query;
    // Encoded here because QUrlQuery leaves a "+" as it is and many servers read that as a blank.
    // The "+" of the user agent thus goes out as "%2B" and its "@" as "%40".
    for (const auto &[key, value] : list(facts))
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QUrl url = feed;
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

} // namespace FeedParameters
} // namespace kelvara
