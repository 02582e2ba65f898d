/*
 * Decides whether one field of an incoming change replaces the stored value, and records the
 * outcome. The version comes first, and the writers' client ids are compared only on a tie. A win
 * is written into the history map and the set of affected keys, while a loss leaves both
 * untouched. The value itself is not stored here, so the caller has to act on the returned bool.
 */
#include "core/sync/FieldConflictRule.h"

#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/SyncHistory.h"

#include <QStringBuilder>

namespace kelvara {

namespace {

// The first line of a value's text for the conflict line; "nil" when the
// change carries nothing under the name.
QString conflictValueText(const SyncChangeLine *change, const QString &key)
{
    const QVariant *value = change ? change->value(key) : nullptr;
    if (!value)
        return QStringLiteral("nil");
    const QString text = objectDescription(*value);
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    return lineEnd < 0 ? text : text.left(lineEnd);
}

} // namespace

bool FieldConflictRule::changeNewerAsHistory(const QString &key, SyncHistoryMap &history,
                                             QSet<QString> &affectedKeys) const
{
    // An entry without a version is treated like no entry: the remote value is used, whatever its
    // version.
    if (const SyncHistoryMap::Entry *stored = history.find(key); stored && stored->hasVersion) {
        if (vtRemote < stored->version) {
            if (!freshBuild)
                log.debug(QStringLiteral("#sync #read ✅ Local value is newer for ") % typeName % u'.' % key);
            return false;
        }
        if (vtRemote == stored->version) {
            if (!freshBuild) {
                log.warning(QStringLiteral("Conflict detected for ") % typeName % u'.' % key % u'='
                            % conflictValueText(change, key) % QStringLiteral(" for #") % uid
                            % QStringLiteral(" at time ") % QString::number(vtRemote));
            }
            // With both versions at 7, a stored writer "a" keeps the field against remote "b",
            // while a stored "c" loses to it.
            const QString &storedWriter = stored->hasClientId ? stored->clientId : localClientId;
            // QString's operator< compares UTF-16 units, which is code-point
            // order for the ASCII client ids.
            if (storedWriter != remoteClientId && storedWriter < remoteClientId) {
                if (!freshBuild)
                    log.debug(QStringLiteral("✅ Stored value wins for ") % typeName % u'.' % key);
                return false;
            }
            if (!freshBuild)
                log.debug(QStringLiteral("✅ Remote value wins for ") % typeName % u'.' % key);
        }
    }
    if (!freshBuild)
        log.debug(QStringLiteral("✅ Remote value is used for ") % typeName % u'.' % key);
    // The recorded pair is what the next change to this key is compared with, so it must name the
    // winner.
    history.setPair(key, vtRemote, remoteClientId);
    affectedKeys.insert(key);
    return true;
}

} // namespace kelvara
