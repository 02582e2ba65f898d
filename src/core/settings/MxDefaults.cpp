/*
 * Reads settings from a UserDefaults store with fallbacks, and announces writes to the models in
 * the process. A read asks the store first and then the rows() table; the static functions do this
 * for a given store, and value() applies it to the instance's own. A write goes into the store and
 * then out through the shared relay, whose signal each instance receives and filters by file path.
 * The writing instance hears of its own change by that same route.
 */
#include "core/settings/MxDefaults.h"

#include "core/foundation/environment/UserDefaults.h"

namespace kelvara {

namespace {

// Carries every write of an MxDefaults to all instances in the process.
class MxDefaultsRelay : public QObject
{
    Q_OBJECT

public:
    static MxDefaultsRelay &shared()
    {
        // Leaked on purpose: instances may outlive static destruction order.
        static auto *relay = new MxDefaultsRelay;
        return *relay;
    }

Q_SIGNALS:
    void written(const QString &filePath, const QString &key);
};

} // namespace

// The store is held by reference, so one passed in by the caller must outlive the model.
MxDefaults::MxDefaults(UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults ? *defaults : UserDefaults::standard())
{
    // With `this` as context the connection ends with the model, which matters because the relay
    // itself is never destroyed.
    connect(&MxDefaultsRelay::shared(), &MxDefaultsRelay::written, this,
            [this](const QString &filePath, const QString &key) {
                // The relay carries writes for every file; without this test a model on another
                // file would report changes it does not have.
                if (filePath != m_defaults.filePath())
                    return;
                Q_EMIT keyChanged(key);
                Q_EMIT valuesChanged();
            });
}

const std::vector<MxDefaults::Row> &MxDefaults::rows()
{
    namespace k = defaultsKey;
    // disableSolarium stands in two rows. Their defaults must stay equal, because read() stops at
    // the first row with a matching key.
    static const std::vector<Row> table = {
        {"beta", k::beta, false},
        {"automaticUpdates", k::automaticUpdates, false},
        {"reminderActive", k::reminderActive, true},
        {"reminderEndOf", k::reminderEndOf, 0},
        {"reminderPeriod", k::reminderPeriod, 0},
        {"logVerbose", k::logVerbose, false},
        {"kelvaraSyncIgnoreTimeInterval", k::syncIgnoreTimeInterval, false},
        {"kelvaraSyncIgnoreFileChanges", k::syncIgnoreFileChanges, false},
        {"kelvaraSyncIgnoreWindowActive", k::syncIgnoreWindowActive, false},
        {"visionLanguage", k::visionLanguage, QStringLiteral("en-US")},
        {"visionGuessLanguage", k::visionGuessLanguage, true},
        {"visionBestRecognition", k::visionBest, true},
        {"visionLanguageCorrection", k::visionLangCorrection, true},
        {"logFilterExcludeStrings", k::logFilterExcludeStrings, QString()},
        {"kelvaraWebappUseLocalhost", k::webappUseLocalhost, false},
        {"kelvaraReplaceClassic", k::replaceClassic, false},
        {"kelvaraReplaceLiquidGlass", k::disableSolarium, false},
        {"kelvaraStorageFileWrapper", k::storageFileWrapper, false},
        {"tempFolderCleanup", k::tempFolderCleanup, false},
        {"observedFoldersEnabled", k::observedFoldersEnabled, false},
        {"useLegacyScannerDialog", k::useLegacyScannerDialog, false},
        {"webserverEnabled", k::webserverEnabled, true},
        {"webserverPort", k::webserverPort, 0},
        {"mcpServerEnabled", k::mcpServerEnabled, false},
        {"mcpServerPort", k::mcpServerPort, kDefaultMcpServerPort},
        {"mcpServerReadWrite", k::mcpServerReadWrite, false},
        {"mcpServerScopeSelection", k::mcpServerScopeSelection, false},
        {"disableLiquidGlassFinder", k::disableSolarium, false},
    };
    return table;
}

// These four values repeat the defaults in rows(), so a change to one belongs in both places.
QVariantMap MxDefaults::registrationMap()
{
    namespace k = defaultsKey;
    return {
        {k::visionGuessLanguage, true},
        {k::visionBest, true},
        {k::visionLangCorrection, true},
        {k::visionLanguage, QStringLiteral("en-US")},
    };
}

QVariant MxDefaults::read(const UserDefaults &defaults, QLatin1String key)
{
    const QVariant stored = defaults.value(key);
    // A stored false or 0 is still a valid QVariant and wins over the table.
    if (stored.isValid())
        return stored;
    for (const Row &row : rows()) {
        if (row.key == key)
            return row.defaultValue;
    }
    return {};
}

bool MxDefaults::readBool(const UserDefaults &defaults, QLatin1String key)
{
    // boolValue reads the INI file's text forms ("true", "1", "YES") as the
    // defaults always did; the row's default answers only for an absent key.
    return defaults.boolValue(key, read(defaults, key).toBool());
}

qint64 MxDefaults::effectiveMcpServerPort(const UserDefaults &defaults)
{
    bool isNumber = false;
    const qint64 port = defaults.value(defaultsKey::mcpServerPort).toLongLong(&isNumber);
    // An absent value leaves isNumber false, as does text such as "abc", and a stored 0 fails the
    // lower bound; all three give 28282.
    return isNumber && port >= 1 ? port : kDefaultMcpServerPort;
}

QString MxDefaults::mcpEndpointURL(const UserDefaults &defaults)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(effectiveMcpServerPort(defaults))
           + QStringLiteral("/mcp");
}

QVariant MxDefaults::value(QLatin1String key) const
{
    return read(m_defaults, key);
}

void MxDefaults::setValue(QLatin1String key, const QVariant &value)
{
    // Stored before the signal, so a slot that reads the key back gets the new value. The signal
    // goes out even when the value is unchanged.
    m_defaults.setValue(key, value);
    Q_EMIT MxDefaultsRelay::shared().written(m_defaults.filePath(), key);
}

} // namespace kelvara

#include "MxDefaults.moc"
