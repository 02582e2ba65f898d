/*
 * Builds the README's bytes from a fixed list of lines and the addresses declared in the header.
 */
#include "core/storage/LibraryReadme.h"

#include <QStringList>

namespace kelvara {

QByteArray libraryReadmeText()
{
    // 52 is the length of the warning line between the two star rows; change them together to keep
    // the box even.
    const QString stars(52, u'*');
    const QStringList lines = {
        stars,
        QStringLiteral("*** DO NOT MODIFY FILES IN THIS FOLDER MANUALLY! ***"),
        stars,
        QString(),
        QStringLiteral("All data in this package is managed by the Kelvara application. "),
        QLatin1String(kLibraryReadmeSiteUrl) + u' ',
        QString(),
        QStringLiteral("Do not make any manual changes, as this will cause data corruption and may result in data loss!"),
        QString(),
        QStringLiteral("Technical details about the library format can be found here: "),
        QLatin1String(kLibraryReadmeFormatUrl),
        QString(),
        QStringLiteral("Details on audit compliance (GoBD for Germany) can be found here:"),
        QLatin1String(kLibraryReadmeComplianceUrl),
    };
    // Each empty entry becomes a blank line: "a", "", "b" joins to "a\n\nb".
    return lines.join(u'\n').toUtf8();
}

} // namespace kelvara
