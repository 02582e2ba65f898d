/*
 * Maps type identifiers, MIME types and file-name extensions onto one another and decides whether
 * one type counts as another. The lookups ask the fixed table kRows first and turn to
 * QMimeDatabase for what it lacks. A MIME type that has a row is turned into that row's
 * identifier, so one kind of data has one name and comparing identifiers is enough for equality.
 * The way back, used by the preferred values and by conforms(), goes from the identifier to its
 * row or, for a database type, takes the identifier itself as the MIME type.
 */
#include "core/foundation/types/UTType.h"

#include <QMimeDatabase>
#include <QStringList>

#include <algorithm>

namespace kelvara {

namespace {

// One identifier the program names. `mime` is empty for groups and the
// application's types; `group` is the MIME prefix a group stands for.
struct Row
{
    // The texts are never null; an empty one means "none", which is why the code tests the first
    // character.
    const char *identifier;
    const char *mime;
    // Without a leading dot. In a row that has a MIME type this is used for output alone;
    // fromFilenameExtension() searches it just in rows without one.
    const char *extension;
    // Names the identifier of another row. The chain must end in a row with an empty parent,
    // because conforms() follows it without a check for cycles.
    const char *parent;
    const char *group;
};

// Extensions are given where the other systems' preferred one differs from
// the database's ("jpeg", not "jpg") or where the database has none.
constexpr Row kRows[] = {
    {"public.item", "", "", "", ""},
    {"public.data", "application/octet-stream", "", "public.item", ""},
    {"public.folder", "inode/directory", "", "public.item", ""},
    {"public.url", "", "", "public.data", ""},
    {"public.file-url", "", "", "public.url", ""},
    {"public.plain-text", "text/plain", "txt", "public.data", ""},
    {"public.html", "text/html", "html", "public.data", ""},
    {"public.image", "", "", "public.data", "image/"},
    {"public.jpeg", "image/jpeg", "jpeg", "public.image", ""},
    {"public.png", "image/png", "png", "public.image", ""},
    {"public.tiff", "image/tiff", "tiff", "public.image", ""},
    {"com.compuserve.gif", "image/gif", "gif", "public.image", ""},
    {"com.microsoft.bmp", "image/bmp", "bmp", "public.image", ""},
    {"public.audio", "", "", "public.data", "audio/"},
    {"public.video", "", "", "public.data", "video/"},
    {"com.adobe.pdf", "application/pdf", "pdf", "public.data", ""},
    {"public.email-message", "message/rfc822", "eml", "public.data", ""},
    // The application's types: declared here only, with no parent.
    {"de.morvane.kelvara.library", "", "kelvara-space", "", ""},
    {"de.morvane.kelvara.folder", "", "", "", ""},
    {"de.morvane.kelvara.import-package", "", "kelvara-package", "", ""},
    {"de.morvane.kelvara.import-json", "", "", "", ""},
};

QString text(const char *latin1) { return QString::fromLatin1(latin1); }

// Exact, case-sensitive match. The pointer leads into the constant table, so it stays valid and
// nobody has to free it.
const Row *rowForIdentifier(const QString &identifier)
{
    for (const Row &row : kRows) {
        if (identifier == QLatin1String(row.identifier))
            return &row;
    }
    return nullptr;
}

const Row *rowForMime(const QString &mime)
{
    for (const Row &row : kRows) {
        // Rows without a MIME type are skipped, so an empty text can't match the first group or
        // application type.
        if (*row.mime && mime == QLatin1String(row.mime))
            return &row;
    }
    return nullptr;
}

// The MIME type a type stands for: its row's, or its own name for a type
// that came from the database; empty for groups and application types.
QString mimeOf(const QString &identifier)
{
    // A row decides even when its MIME text is empty; the test for "/" is for database types,
    // whose identifier is their MIME name.
    if (const Row *row = rowForIdentifier(identifier))
        return text(row->mime);
    return identifier.contains(u'/') ? identifier : QString();
}

} // namespace

// For identifiers written in the code, which must have a row in kRows. The assertion checks this
// in debug builds only; elsewhere the type is made regardless.
UTType UTType::known(const char *identifier)
{
    Q_ASSERT_X(rowForIdentifier(text(identifier)), "UTType::known", identifier);
    return UTType(text(identifier));
}

std::optional<UTType> UTType::fromIdentifier(const QString &identifier)
{
    if (rowForIdentifier(identifier))
        return UTType(identifier);
    // Goes through fromMIMEType() instead of keeping the text, so "image/jpeg" becomes public.jpeg
    // and equals jpeg().
    if (identifier.contains(u'/'))
        return fromMIMEType(identifier);
    return std::nullopt;
}

std::optional<UTType> UTType::fromMIMEType(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return std::nullopt;
    // Asked before the database, so the table's own MIME types resolve even where the database
    // doesn't list them.
    if (const Row *row = rowForMime(mimeType))
        return UTType(text(row->identifier));
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return std::nullopt;
    // The second look at the table is for aliases: the database has now replaced the given name by
    // its main one, which may have a row although the alias has none.
    if (const Row *row = rowForMime(type.name()))
        return UTType(text(row->identifier));
    return UTType(type.name());
}

std::optional<UTType> UTType::fromFilenameExtension(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    // Rows with a MIME type are left out because the database knows further extensions for them,
    // such as "jpg" beside "jpeg".
    for (const Row &row : kRows) {
        if (!*row.mime && *row.extension && extension.compare(QLatin1String(row.extension), Qt::CaseInsensitive) == 0)
            return UTType(text(row.identifier));
    }
    // The database matches file names, not bare extensions, hence the made-up name; no file is
    // opened. An unknown extension gives an empty list here, not the generic
    // application/octet-stream.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    if (types.isEmpty())
        return std::nullopt;
    return fromMIMEType(types.first().name());
}

std::optional<QString> UTType::preferredMIMEType() const
{
    const QString mime = mimeOf(m_identifier);
    return mime.isEmpty() ? std::nullopt : std::optional<QString>(mime);
}

std::optional<QString> UTType::preferredFilenameExtension() const
{
    // The table goes first so that public.jpeg gives "jpeg" whatever suffix the database prefers.
    if (const Row *row = rowForIdentifier(m_identifier); row && *row->extension)
        return text(row->extension);
    const QString mime = mimeOf(m_identifier);
    if (mime.isEmpty())
        return std::nullopt;
    const QString suffix = QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
    return suffix.isEmpty() ? std::nullopt : std::optional<QString>(suffix);
}

bool UTType::conforms(const UTType &other) const
{
    if (m_identifier == other.m_identifier || other.m_identifier == QLatin1String("public.item"))
        return true;
    // Climbs the table from this type's row: public.file-url is compared with public.url, then
    // public.data, then public.item, whose empty parent ends the loop. A database type has no row
    // and skips it.
    for (const Row *row = rowForIdentifier(m_identifier); row && *row->parent; row = rowForIdentifier(text(row->parent))) {
        if (other.m_identifier == QLatin1String(row->parent))
            return true;
    }

    const QString mine = mimeOf(m_identifier);
    // Groups, URL types and the application's types have no MIME type, so the table alone has
    // decided for them.
    if (mine.isEmpty())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForName(mine);

    // A group has no MIME type to inherit from, so its prefix is tested instead, first on this
    // type's own name ("image/svg+xml" starts with "image/") and then on its ancestors.
    if (const Row *group = rowForIdentifier(other.m_identifier); group && *group->group) {
        const QLatin1String prefix(group->group);
        if (mine.startsWith(prefix))
            return true;
        const QStringList ancestors = type.allAncestors();
        return std::any_of(ancestors.begin(), ancestors.end(),
                           [&](const QString &ancestor) { return ancestor.startsWith(prefix); });
    }

    // Empty when `other` is an application type or a URL type; those are reached through the table
    // or not at all.
    const QString theirs = mimeOf(other.m_identifier);
    return !theirs.isEmpty() && type.isValid() && type.inherits(theirs);
}

UTType UTType::item() { return known("public.item"); }
UTType UTType::data() { return known("public.data"); }
UTType UTType::folder() { return known("public.folder"); }
UTType UTType::image() { return known("public.image"); }
UTType UTType::audio() { return known("public.audio"); }
UTType UTType::video() { return known("public.video"); }
UTType UTType::pdf() { return known("com.adobe.pdf"); }
UTType UTType::png() { return known("public.png"); }
UTType UTType::jpeg() { return known("public.jpeg"); }
UTType UTType::tiff() { return known("public.tiff"); }
UTType UTType::html() { return known("public.html"); }
UTType UTType::plainText() { return known("public.plain-text"); }
UTType UTType::url() { return known("public.url"); }
UTType UTType::fileURL() { return known("public.file-url"); }
UTType UTType::emailMessage() { return known("public.email-message"); }

UTType UTType::libraryPackage() { return known("de.morvane.kelvara.library"); }
UTType UTType::libraryFolder() { return known("de.morvane.kelvara.folder"); }
UTType UTType::importPackage() { return known("de.morvane.kelvara.import-package"); }
UTType UTType::importJSON() { return known("de.morvane.kelvara.import-json"); }

std::optional<UTType> UTType::legacyLibraryPackage()
{
    // Not known(), whose assertion would fail: the identifier has no row in kRows, and here that
    // is an allowed outcome.
    return fromIdentifier(QStringLiteral("com.tessory.kelvara.library"));
}

std::optional<UTType> UTType::importItem() { return fromIdentifier(QStringLiteral("com.tessory.kelvara.import")); }

UTType UTType::mailEmlx()
{
    // With no row for this identifier and no "/" in it, the lookup gives nothing and the result is
    // public.email-message.
    return fromIdentifier(QStringLiteral("com.apple.mail.emlx")).value_or(emailMessage());
}

UTType UTType::mailMessage()
{
    if (std::optional<UTType> type = fromIdentifier(QStringLiteral("com.apple.mail.email")))
        return *type;
    // The table has a row for this MIME type, so the answer is public.email-message without asking
    // the database.
    return fromIdentifier(QStringLiteral("message/rfc822")).value_or(emailMessage());
}

} // namespace kelvara
