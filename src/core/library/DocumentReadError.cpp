/*
 * Supplies the texts and the name of each library reading error from a single table function. The
 * accessors look up the row of the stored case on every call; the two that return table texts
 * translate its keys, while what() hands out the untranslated name. The title is the same for
 * every case and so stays outside the table.
 */
#include "core/library/DocumentReadError.h"

#include "core/foundation/text/Localization.h"

namespace kelvara {
namespace {

struct ReadErrorTexts
{
    const char *name;
    const char *failureReasonKey;
    // Only this pointer may be null; the name and the reason key are used without a check.
    const char *recoveryKey; // nullptr: no suggestion
};

ReadErrorTexts readErrorTexts(DocumentReadError::Case c)
{
    // Without a default label, compilers that warn about unhandled enumerators can point out a
    // case added to the enum but not here.
    switch (c) {
    case DocumentReadError::Case::shouldNotOpen:
        return {"shouldNotOpen", "library.error.shouldNotOpen", nullptr};
    case DocumentReadError::Case::invalidFormat:
        return {"invalidFormat", "library.error.invalidFormat", nullptr};
    case DocumentReadError::Case::newerVersionRequired:
        return {"newerVersionRequired", "library.error.newerVersionRequired",
                "library.error.newerVersionRequired.recovery"};
    case DocumentReadError::Case::internalDatabase:
        return {"internalDatabase", "library.error.internalDatabase", "library.error.internalDatabase.recovery"};
    case DocumentReadError::Case::internalDatabaseNoRepair:
        // The same way out as for a database that cannot be opened at all.
        return {"internalDatabaseNoRepair", "library.error.internalDatabaseNoRepair",
                "library.error.internalDatabase.recovery"};
    case DocumentReadError::Case::workspaceNotCreated:
        return {"workspaceNotCreated", "library.error.workspaceNotCreated", nullptr};
    case DocumentReadError::Case::encryptionMissing:
        return {"encryptionMissing", "library.error.encryptionMissing", "library.error.encryptionMissing.recovery"};
    }
    // Reached only by a value cast from an integer that matches no enumerator.
    return {"", "", nullptr};
}

} // namespace

QString DocumentReadError::errorDescription() const
{
    return lc(QStringLiteral("library.error.title"));
}

QString DocumentReadError::failureReason() const
{
    return lc(QLatin1String(readErrorTexts(m_case).failureReasonKey));
}

std::optional<QString> DocumentReadError::recoverySuggestion() const
{
    const char *key = readErrorTexts(m_case).recoveryKey;
    // Tested before the translation, so callers can tell "no suggestion" from a text.
    if (!key)
        return std::nullopt;
    return lc(QLatin1String(key));
}

const char *DocumentReadError::what() const noexcept
{
    // A string literal, so the pointer stays valid after the error object is gone and nothing is
    // allocated in this noexcept function.
    return readErrorTexts(m_case).name;
}

} // namespace kelvara
