/*
 * Turns the build's constants into a map of bundle values and answers name, version and build
 * number from it. The getters without an argument build that map afresh and pass it to their
 * map-taking overloads, so both forms share one lookup and one set of fallbacks.
 */
#include "core/foundation/environment/BundleInfo.h"

#include "core/foundation/environment/Version.h"

namespace kelvara {
namespace {

QString textOr(const QVariantMap &info, QLatin1String key, QLatin1String fallback)
{
    const QVariant value = info.value(key);
    // A missing key yields an invalid QVariant, so it takes the fallback too.
    if (value.metaType().id() != QMetaType::QString)
        return fallback;
    return value.toString();
}

} // namespace

QVariantMap mainBundleInfo()
{
    QVariantMap info;
    const auto put = [&info](const char *key, const char *value) {
        // Inserting an empty text would defeat the fallback, since textOr() returns empty texts
        // unchanged.
        if (*value)
            info.insert(QLatin1String(key), QString::fromUtf8(value));
    };
    put("CFBundleName", KELVARA_BUNDLE_NAME);
    put("CFBundleShortVersionString", KELVARA_SHORT_VERSION);
    put("CFBundleVersion", KELVARA_BUILD_NUMBER);
    return info;
}

QString mxBundleName() { return mxBundleName(mainBundleInfo()); }
QString mxBundleShortVersion() { return mxBundleShortVersion(mainBundleInfo()); }
QString mxBundleVersion() { return mxBundleVersion(mainBundleInfo()); }

QString mxBundleName(const QVariantMap &info)
{
    return textOr(info, QLatin1String("CFBundleName"), QLatin1String("App"));
}

QString mxBundleShortVersion(const QVariantMap &info)
{
    return textOr(info, QLatin1String("CFBundleShortVersionString"), QLatin1String("0.0"));
}

QString mxBundleVersion(const QVariantMap &info)
{
    return textOr(info, QLatin1String("CFBundleVersion"), QLatin1String("0"));
}

} // namespace kelvara
