/*
 * Gathers what a support request says about the computer and the installation, as named fields and
 * as attachments. metadata() extends the fields of systemMetadata() with those of the application,
 * and both attachments() overloads begin with the current logs. Log files pass through textFile(),
 * where an unreadable one drops out quietly. Nothing is cached, so the button from logsAction()
 * picks up the logs as they are when it is pressed.
 */
#include "core/support/SupportSystemInfo.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/environment/AppWebsite.h"
#include "core/support/RunningApplications.h"
#include "core/support/VavManager.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>

namespace kelvara::SupportSystemInfo {
namespace {

const QString kUnknown = QStringLiteral("?");

QString orUnknown(const QString &text)
{
    return text.trimmed().isEmpty() ? kUnknown : text.trimmed();
}

// The machine's model as the firmware names it ("ThinkPad X1 Carbon Gen 9"),
// with its maker when the name does not hold it.
QString hardwareModel()
{
    // A missing or unreadable file gives an empty string, which the code below treats like an
    // empty name. These entries are short, so 256 bytes bound the read.
    const auto read = [](const char *name) {
        QFile file(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(256)).trimmed() : QString();
    };
    const QString product = read("product_name");
    const QString vendor = read("sys_vendor");
    if (product.isEmpty())
        return orUnknown(vendor);
    // With vendor "ACME", the product "Acme Book 5" stays as it is, while "Book 5" becomes "ACME
    // Book 5".
    if (vendor.isEmpty() || product.contains(vendor, Qt::CaseInsensitive))
        return product;
    return vendor + u' ' + product;
}

std::optional<SupportAttachment> textFile(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    std::optional<SupportAttachment> file = SupportAttachment::contentsOf(path);
    // contentsOf() chooses the type by extension, so a log with another ending would not be plain
    // text. The attachment is made again with the type fixed, which also gives it a new id.
    if (file)
        *file = SupportAttachment::make(file->filename, file->data, QStringLiteral("text/plain"));
    return file;
}

} // namespace

QMap<QString, QString> systemMetadata()
{
    // The list is in order of preference, so its first entry is the language reported.
    const QStringList languages = QLocale::system().uiLanguages();
    const QString region = QLocale::territoryToCode(QLocale::system().territory());
    return {
        {QStringLiteral("OS Version"), orUnknown(QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(),
                                                                                  QSysInfo::kernelType(),
                                                                                  QSysInfo::kernelVersion()))},
        {QStringLiteral("OS Language"), languages.isEmpty() ? kUnknown : languages.first()},
        {QStringLiteral("OS Region"), orUnknown(region)},
        {QStringLiteral("Hardware"), hardwareModel()},
        {QStringLiteral("Hardware Memory"), QStringLiteral("%1 GB").arg(VavManager::systemPhysicalMemoryInGB())},
    };
}

QMap<QString, QString> metadata(VavManager &crashReporter)
{
    const UserDefaults &defaults = UserDefaults::standard();
    QMap<QString, QString> fields = systemMetadata();
    const QVariantMap bundle = mainBundleInfo();
    // Each part falls back on its own: "2.1 (340)" when both are known, "2.1 (?)" without a build
    // number.
    fields.insert(QStringLiteral("App Version"),
                  QStringLiteral("%1 (%2)").arg(bundle.value(QStringLiteral("CFBundleShortVersionString"), kUnknown).toString(),
                                                bundle.value(QStringLiteral("CFBundleVersion"), kUnknown).toString()));
    fields.insert(QStringLiteral("App User UID"), crashReporter.userID());
    const QVariant firstLaunch = defaults.value(QStringLiteral("AppFirstLaunch"));
    // Only a stored string is accepted; a value of another type leaves the field out instead of
    // being converted.
    if (firstLaunch.typeId() == QMetaType::QString && !firstLaunch.toString().isEmpty())
        fields.insert(QStringLiteral("App First Launch"), firstLaunch.toString());
    if (defaults.boolValue(defaultsKey::beta))
        fields.insert(QStringLiteral("App Beta"), QStringLiteral("YES"));
    // One line per program in a single field, which SupportRequest::text() indents below the name
    // when there are several. Among the keys set here this one sorts last in the map.
    fields.insert(QStringLiteral("XX Running Apps"), runningApplicationsText(runningApplications()));
    return fields;
}

QList<SupportAttachment> currentLogAttachment()
{
    const VarIvo &logCore = VarIvo::sharedObject();
    QList<SupportAttachment> logs;
    // The order of the paths is the order of the attachments. An empty path is passed over by
    // textFile().
    for (const QString &path : {logCore.pathOfCurrentLogFile(), logCore.pathOfPreviousLogFile()}) {
        if (std::optional<SupportAttachment> log = textFile(path))
            logs.append(std::move(*log));
    }
    return logs;
}

std::optional<SupportAttachment> preferencesAttachment()
{
    const UserDefaults &defaults = UserDefaults::standard();
    // The registered defaults go in first and the loop then replaces them key by key, so the value
    // in effect wins wherever both exist.
    QVariantMap values = defaults.registeredDefaults();
    for (const QString &key : defaults.allKeys())
        values.insert(key, defaults.value(key));
    const Result<QByteArray> plist = PropertyList::write(values);
    if (!plist)
        return std::nullopt;
    return SupportAttachment::make(QStringLiteral("Preferences.plist"), plist.value(), QStringLiteral("application/xml"));
}

QList<SupportAttachment> extensionLogAttachments()
{
    QList<SupportAttachment> logs;
    for (const QString &path : VarIvo::getExtensionLogFiles()) {
        if (std::optional<SupportAttachment> log = textFile(path))
            logs.append(std::move(*log));
    }
    return logs;
}

QList<SupportAttachment> attachments(bool includePreferences, const QList<SupportAttachment> &extra)
{
    QList<SupportAttachment> files = currentLogAttachment();
    files.append(extra);
    // A beta build adds the preferences even when the caller did not ask for them.
    if (includePreferences || isBetaBuild()) {
        if (std::optional<SupportAttachment> preferences = preferencesAttachment())
            files.append(std::move(*preferences));
    }
    return files;
}

QList<SupportAttachment> attachments(const std::function<QList<SupportAttachment>()> &provider)
{
    // The logs are read before the provider runs, so lines it logs itself are not in them. An
    // empty provider is allowed and adds nothing.
    QList<SupportAttachment> files = currentLogAttachment();
    if (provider)
        files.append(provider());
    return files;
}

SupportAttachmentAction logsAction(std::function<QList<SupportAttachment>()> extra)
{
    // The lambda owns `extra` and calls the overload that takes a provider, so both the logs and
    // the extra files are collected at the press, not when the button is made.
    return SupportAttachmentAction::make(lc(QStringLiteral("support.form.attachLogs")), QStringLiteral("doc.text"),
                                         [extra = std::move(extra)] { return attachments(extra); });
}

} // namespace kelvara::SupportSystemInfo
