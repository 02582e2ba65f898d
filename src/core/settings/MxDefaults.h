#pragma once

#include "core/foundation/environment/DefaultsKeys.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace kelvara {

class UserDefaults;

// The settings model over the application's own user defaults: one property
// per setting, read from the defaults at every access (stored value, else the
// registered default, else the row's default) and written through at once.
//
// Any number of instances may live side by side: every write goes through
// one process-wide relay, so each instance on the same defaults file emits
// keyChanged() (and valuesChanged()) for writes made by another. The keys
// "com.apple.SwiftUI.DisableSolarium" back two properties, so writing either
// changes both.
//
// Main thread only. Readers elsewhere use the static read functions, which
// are thread-safe like UserDefaults.
class MxDefaults : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool beta READ beta WRITE setBeta NOTIFY valuesChanged)
    Q_PROPERTY(bool automaticUpdates READ automaticUpdates WRITE setAutomaticUpdates NOTIFY valuesChanged)
    Q_PROPERTY(bool reminderActive READ reminderActive WRITE setReminderActive NOTIFY valuesChanged)
    Q_PROPERTY(int reminderEndOf READ reminderEndOf WRITE setReminderEndOf NOTIFY valuesChanged)
    Q_PROPERTY(int reminderPeriod READ reminderPeriod WRITE setReminderPeriod NOTIFY valuesChanged)
    Q_PROPERTY(bool logVerbose READ logVerbose WRITE setLogVerbose NOTIFY valuesChanged)
    Q_PROPERTY(bool kelvaraSyncIgnoreTimeInterval READ kelvaraSyncIgnoreTimeInterval WRITE
                   setKelvaraSyncIgnoreTimeInterval NOTIFY valuesChanged)
    Q_PROPERTY(bool kelvaraSyncIgnoreFileChanges READ kelvaraSyncIgnoreFileChanges WRITE
                   setKelvaraSyncIgnoreFileChanges NOTIFY valuesChanged)
    Q_PROPERTY(bool kelvaraSyncIgnoreWindowActive READ kelvaraSyncIgnoreWindowActive WRITE
                   setKelvaraSyncIgnoreWindowActive NOTIFY valuesChanged)
    Q_PROPERTY(QString visionLanguage READ visionLanguage WRITE setVisionLanguage NOTIFY valuesChanged)
    Q_PROPERTY(bool visionGuessLanguage READ visionGuessLanguage WRITE setVisionGuessLanguage NOTIFY valuesChanged)
    Q_PROPERTY(bool visionBestRecognition READ visionBestRecognition WRITE setVisionBestRecognition NOTIFY
                   valuesChanged)
    Q_PROPERTY(bool visionLanguageCorrection READ visionLanguageCorrection WRITE setVisionLanguageCorrection
                   NOTIFY valuesChanged)
    Q_PROPERTY(QString logFilterExcludeStrings READ logFilterExcludeStrings WRITE setLogFilterExcludeStrings
                   NOTIFY valuesChanged)
    Q_PROPERTY(bool kelvaraWebappUseLocalhost READ kelvaraWebappUseLocalhost WRITE setKelvaraWebappUseLocalhost
                   NOTIFY valuesChanged)
    Q_PROPERTY(bool kelvaraReplaceClassic READ kelvaraReplaceClassic WRITE setKelvaraReplaceClassic NOTIFY
                   valuesChanged)
    Q_PROPERTY(bool kelvaraReplaceLiquidGlass READ kelvaraReplaceLiquidGlass WRITE setKelvaraReplaceLiquidGlass
                   NOTIFY valuesChanged)
    Q_PROPERTY(bool kelvaraStorageFileWrapper READ kelvaraStorageFileWrapper WRITE setKelvaraStorageFileWrapper
                   NOTIFY valuesChanged)
    Q_PROPERTY(bool tempFolderCleanup READ tempFolderCleanup WRITE setTempFolderCleanup NOTIFY valuesChanged)
    Q_PROPERTY(bool observedFoldersEnabled READ observedFoldersEnabled WRITE setObservedFoldersEnabled NOTIFY
                   valuesChanged)
    Q_PROPERTY(bool useLegacyScannerDialog READ useLegacyScannerDialog WRITE setUseLegacyScannerDialog NOTIFY
                   valuesChanged)
    Q_PROPERTY(bool webserverEnabled READ webserverEnabled WRITE setWebserverEnabled NOTIFY valuesChanged)
    Q_PROPERTY(int webserverPort READ webserverPort WRITE setWebserverPort NOTIFY valuesChanged)
    Q_PROPERTY(bool mcpServerEnabled READ mcpServerEnabled WRITE setMcpServerEnabled NOTIFY valuesChanged)
    Q_PROPERTY(int mcpServerPort READ mcpServerPort WRITE setMcpServerPort NOTIFY valuesChanged)
    Q_PROPERTY(bool mcpServerReadWrite READ mcpServerReadWrite WRITE setMcpServerReadWrite NOTIFY valuesChanged)
    Q_PROPERTY(bool mcpServerScopeSelection READ mcpServerScopeSelection WRITE setMcpServerScopeSelection NOTIFY
                   valuesChanged)
    Q_PROPERTY(bool disableLiquidGlassFinder READ disableLiquidGlassFinder WRITE setDisableLiquidGlassFinder
                   NOTIFY valuesChanged)

public:
    // One row of the settings table: the property, its key and its default.
    struct Row
    {
        const char *property;
        QLatin1String key;
        QVariant defaultValue;
    };

    static constexpr int kDefaultMcpServerPort = 28282;

    // A model over `defaults` (nullptr: UserDefaults::standard()).
    explicit MxDefaults(UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(MxDefaults)

    // The rows in declaration order.
    static const std::vector<Row> &rows();
    // What the application registers at launch so that every reader sees
    // the values the settings screens show: the OCR switches on and the
    // recognition language "en-US".
    static QVariantMap registrationMap();

    // The value of `key`: stored, else registered, else the row's default
    // (an invalid QVariant for a key of no row).
    static QVariant read(const UserDefaults &defaults, QLatin1String key);
    static bool readBool(const UserDefaults &defaults, QLatin1String key);
    // The port the assistant endpoint listens on: the stored "McpServerPort",
    // or 28282 when it is unset, no number or below 1.
    static qint64 effectiveMcpServerPort(const UserDefaults &defaults);
    // "http://127.0.0.1:<effective port>/mcp".
    static QString mcpEndpointURL(const UserDefaults &defaults);

    UserDefaults &userDefaults() const { return m_defaults; }
    QVariant value(QLatin1String key) const;
    // Stores `value` under `key` and tells every instance on the same file.
    void setValue(QLatin1String key, const QVariant &value);

#define KELVARA_MX_BOOL(name, setter, key)                                                                           \
    bool name() const { return readBool(m_defaults, defaultsKey::key); }                                             \
    void setter(bool on) { setValue(defaultsKey::key, on); }
#define KELVARA_MX_INT(name, setter, key)                                                                            \
    int name() const { return value(defaultsKey::key).toInt(); }                                                     \
    void setter(int number) { setValue(defaultsKey::key, number); }
#define KELVARA_MX_TEXT(name, setter, key)                                                                           \
    QString name() const { return value(defaultsKey::key).toString(); }                                              \
    void setter(const QString &text) { setValue(defaultsKey::key, text); }

    KELVARA_MX_BOOL(beta, setBeta, beta)
    KELVARA_MX_BOOL(automaticUpdates, setAutomaticUpdates, automaticUpdates)
    KELVARA_MX_BOOL(reminderActive, setReminderActive, reminderActive)
    KELVARA_MX_INT(reminderEndOf, setReminderEndOf, reminderEndOf)
    KELVARA_MX_INT(reminderPeriod, setReminderPeriod, reminderPeriod)
    KELVARA_MX_BOOL(logVerbose, setLogVerbose, logVerbose)
    KELVARA_MX_BOOL(kelvaraSyncIgnoreTimeInterval, setKelvaraSyncIgnoreTimeInterval, syncIgnoreTimeInterval)
    KELVARA_MX_BOOL(kelvaraSyncIgnoreFileChanges, setKelvaraSyncIgnoreFileChanges, syncIgnoreFileChanges)
    KELVARA_MX_BOOL(kelvaraSyncIgnoreWindowActive, setKelvaraSyncIgnoreWindowActive, syncIgnoreWindowActive)
    KELVARA_MX_TEXT(visionLanguage, setVisionLanguage, visionLanguage)
    KELVARA_MX_BOOL(visionGuessLanguage, setVisionGuessLanguage, visionGuessLanguage)
    KELVARA_MX_BOOL(visionBestRecognition, setVisionBestRecognition, visionBest)
    KELVARA_MX_BOOL(visionLanguageCorrection, setVisionLanguageCorrection, visionLangCorrection)
    KELVARA_MX_TEXT(logFilterExcludeStrings, setLogFilterExcludeStrings, logFilterExcludeStrings)
    KELVARA_MX_BOOL(kelvaraWebappUseLocalhost, setKelvaraWebappUseLocalhost, webappUseLocalhost)
    KELVARA_MX_BOOL(kelvaraReplaceClassic, setKelvaraReplaceClassic, replaceClassic)
    KELVARA_MX_BOOL(kelvaraReplaceLiquidGlass, setKelvaraReplaceLiquidGlass, disableSolarium)
    KELVARA_MX_BOOL(kelvaraStorageFileWrapper, setKelvaraStorageFileWrapper, storageFileWrapper)
    KELVARA_MX_BOOL(tempFolderCleanup, setTempFolderCleanup, tempFolderCleanup)
    KELVARA_MX_BOOL(observedFoldersEnabled, setObservedFoldersEnabled, observedFoldersEnabled)
    KELVARA_MX_BOOL(useLegacyScannerDialog, setUseLegacyScannerDialog, useLegacyScannerDialog)
    KELVARA_MX_BOOL(webserverEnabled, setWebserverEnabled, webserverEnabled)
    KELVARA_MX_INT(webserverPort, setWebserverPort, webserverPort)
    KELVARA_MX_BOOL(mcpServerEnabled, setMcpServerEnabled, mcpServerEnabled)
    KELVARA_MX_INT(mcpServerPort, setMcpServerPort, mcpServerPort)
    KELVARA_MX_BOOL(mcpServerReadWrite, setMcpServerReadWrite, mcpServerReadWrite)
    KELVARA_MX_BOOL(mcpServerScopeSelection, setMcpServerScopeSelection, mcpServerScopeSelection)
    KELVARA_MX_BOOL(disableLiquidGlassFinder, setDisableLiquidGlassFinder, disableSolarium)

#undef KELVARA_MX_BOOL
#undef KELVARA_MX_INT
#undef KELVARA_MX_TEXT

Q_SIGNALS:
    // A key of the same defaults file was written through any instance.
    void keyChanged(const QString &key);
    void valuesChanged();

private:
    UserDefaults &m_defaults;
};

} // namespace kelvara
