/*
 * Keeps settings in an INI file, with in-memory defaults beneath it. Reads open a short-lived
 * QSettings; value() falls back to m_registered under its lock, and boolValue() interprets what
 * value() returns. setValue() and remove() both go through update(), which, like makeSettings(),
 * runs prepareWrite() before it opens the file.
 */
#include "core/foundation/environment/UserDefaults.h"

#include "core/foundation/files/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kelvara {

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/kelvara");
}

} // namespace

UserDefaults::UserDefaults(QString filePath) : m_filePath(std::move(filePath)) {}

UserDefaults &UserDefaults::standard()
{
    // Leaked on purpose, so it outlives every static object that logs.
    static auto *defaults = new UserDefaults(configFolder() + QLatin1String("/kelvara.conf"));
    return *defaults;
}

UserDefaults &UserDefaults::group()
{
    static auto *defaults = new UserDefaults(configFolder() + QLatin1String("/group.conf"));
    return *defaults;
}

QString UserDefaults::groupContainerPath()
{
    // Drops the file name: ".../kelvara/group.conf" gives ".../kelvara".
    const QString folder = QFileInfo(group().filePath()).absolutePath();
    if (!makePrivateFolder(folder))
        return {};
    return folder;
}

std::unique_ptr<QSettings> UserDefaults::makeSettings() const
{
    prepareWrite();
    return std::make_unique<QSettings>(m_filePath, QSettings::IniFormat);
}

QVariant UserDefaults::value(const QString &key, const QVariant &defaultValue) const
{
    // An invalid QVariant means the key is missing, so a stored false or 0 still beats a
    // registered default.
    const QVariant stored = QSettings(m_filePath, QSettings::IniFormat).value(key);
    if (stored.isValid())
        return stored;
    std::unique_lock locker(m_registeredLock);
    return m_registered.value(key, defaultValue);
}

void UserDefaults::registerDefaults(const QVariantMap &values)
{
    std::unique_lock locker(m_registeredLock);
    m_registered.insert(values);
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::unique_lock locker(m_registeredLock);
    // Copied while the lock is held, so later registrations do not alter the caller's map.
    return m_registered;
}

bool UserDefaults::boolValue(const QString &key, bool defaultValue) const
{
    // Asked without a fallback, so that an invalid result can only mean no value was found.
    const QVariant v = value(key);
    if (!v.isValid())
        return defaultValue;
    // Registered defaults can hold real bools or numbers, which need no text parsing.
    if (v.typeId() != QMetaType::QString)
        return v.toBool();
    // The INI file keeps every value as text. Read it as the original
    // defaults did: after blanks and a sign, "Y", "y", "T", "t" or a digit
    // 1-9 (after leading zeros) mean true, anything else false.
    const QString text = v.toString();
    // For example, " +007" skips the blank, the sign and two zeros, and the 7 gives true; "-0"
    // runs out of text and "0.5" stops at the point, so both give false.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

bool UserDefaults::contains(const QString &key) const
{
    return QSettings(m_filePath, QSettings::IniFormat).contains(key);
}

QStringList UserDefaults::allKeys() const
{
    return QSettings(m_filePath, QSettings::IniFormat).allKeys();
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    update({{key, value}}, {});
}

void UserDefaults::remove(const QString &key)
{
    update({}, {key});
}

void UserDefaults::update(const QVariantMap &values, const QStringList &removedKeys)
{
    prepareWrite();
    QSettings settings(m_filePath, QSettings::IniFormat);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        settings.setValue(value.key(), value.value());
    // Runs after the loop above, so a key in both arguments ends up removed. QSettings also drops
    // the keys below it: removing "a" removes "a/b".
    for (const QString &key : removedKeys)
        settings.remove(key);
    settings.sync();
}

void UserDefaults::prepareWrite() const
{
    // The settings are the user's alone; a rewrite keeps the file's mode.
    makePrivateFolder(QFileInfo(m_filePath).absolutePath());
    makePrivateFile(m_filePath);
}

} // namespace kelvara
