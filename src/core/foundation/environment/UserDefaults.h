#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>

namespace kelvara {

// A user-defaults file: the program's own, standard(), or the application
// group's, group(), which the share program reads and writes as well.
//
// Each call works on a fresh QSettings for the file (Qt shares the parsed
// file between them inside the process), so no QSettings object is ever
// used by two threads and changes made by another process are picked up.
//
// Registered defaults answer for keys the file does not hold: a value the
// user has set always wins. They live in memory for the run and are never
// written.
//
// Thread-safe: every function may be called from any thread, also before a
// QCoreApplication exists (the registered defaults are guarded by
// m_registeredLock). Writes are synced to disk before they return.
class UserDefaults
{
public:
    // Defaults kept in the INI file at filePath (tests make their own).
    explicit UserDefaults(QString filePath);
    Q_DISABLE_COPY_MOVE(UserDefaults)

    // "$XDG_CONFIG_HOME/kelvara/kelvara.conf", fixed on first use.
    static UserDefaults &standard();
    // "$XDG_CONFIG_HOME/kelvara/group.conf", fixed on first use.
    static UserDefaults &group();
    // The application group's container: the folder that holds group.conf,
    // made when missing. Empty when it cannot be had.
    static QString groupContainerPath();

    const QString &filePath() const { return m_filePath; }

    // The file's value; else the registered default; else `defaultValue`.
    QVariant value(const QString &key, const QVariant &defaultValue = {}) const;
    bool boolValue(const QString &key, bool defaultValue = false) const;
    // Whether the file holds the key (registered defaults do not count).
    bool contains(const QString &key) const;
    QStringList allKeys() const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Sets `values` and removes `removedKeys` in one write of the file, so
    // that a reader (or a crash) sees all of them or none.
    void update(const QVariantMap &values, const QStringList &removedKeys);

    // Adds the values to the registered defaults (a key registered again
    // takes the new value).
    void registerDefaults(const QVariantMap &values);
    QVariantMap registeredDefaults() const;

    // A QSettings on the same file, for groups and arrays; use it on the
    // calling thread only, and drop it soon (it writes when destroyed).
    std::unique_ptr<QSettings> makeSettings() const;

private:
    // The folder 0700 and the file 0600 before a write.
    void prepareWrite() const;

    QString m_filePath;
    mutable std::mutex m_registeredLock;
    QVariantMap m_registered; // guarded by m_registeredLock
};

} // namespace kelvara
