#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kelvara {

// What the update host is told with every feed request, gathered from the
// program and the system (FeedFacts::current()) or given by a test.
struct FeedFacts
{
    QString bundleIdentifier;
    std::optional<QString> shortVersion; // absent: not a text in the bundle information
    std::optional<QString> buildVersion;
    QString osVersion; // "major.minor.patch"
    QStringList preferredLanguages;
    QString localeName;
    QString region; // empty: the locale names none
    QString model;
    std::optional<QString> clientId; // the default "cid"
    QString userId; // the anonymous user id

    // The running program on this system; the two ids are the caller's.
    static FeedFacts current();
};

namespace FeedParameters {

// "<identifier>@<short version>+<build>", a missing part empty.
QString userAgent(const FeedFacts &facts);

// The parameters in the order the update host reads them: rn, os, lang,
// locale, regio, model, version, build, cid (only when there is one), aid.
QList<QPair<QString, QString>> list(const FeedFacts &facts);

// The feed with the parameters appended as its query, in that order.
QUrl requestUrl(const QUrl &feed, const FeedFacts &facts);

} // namespace FeedParameters
} // namespace kelvara
