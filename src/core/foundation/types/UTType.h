#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

// A uniform type identifier: the name of a kind of data ("com.adobe.pdf",
// "public.image", "de.morvane.kelvara.library") as files, pasteboards and
// stored settings name it.
//
// Linux knows kinds of data by MIME type (the shared-mime-info database,
// QMimeDatabase). The link is a table of ours: each identifier the program
// names has a row with its MIME type, its preferred file-name extension and
// the identifier it conforms to. Three rows are groups rather than MIME
// types: "public.image", "public.audio" and "public.video" stand for every
// MIME type under "image/", "audio/" and "video/". A MIME type name the
// database knows is an identifier too (as Vav's type helpers use them);
// where the table has a row for that MIME type, the row's identifier is the
// type's identifier ("image/jpeg" is "public.jpeg").
//
// The application's own types (libraryPackage(), importPackage() ...) are
// declared by the table alone: no MIME type, no parent type. The library and
// import packages carry the package extensions (see PackageDetection.h).
//
// A plain value; every function may be called from any thread.
class UTType
{
public:
    // The type of an identifier in the table, else of a MIME type name the
    // database knows (aliases resolved); nothing for anything else.
    static std::optional<UTType> fromIdentifier(const QString &identifier);
    // The table's type for the MIME type, else the database's type itself;
    // nothing when the database does not know it.
    static std::optional<UTType> fromMIMEType(const QString &mimeType);
    // The application's type with that extension, else the database's first
    // type for the extension (the table's identifier where it has one);
    // nothing for an empty extension or one the database does not know.
    // Compared without regard to case.
    static std::optional<UTType> fromFilenameExtension(const QString &extension);

    const QString &identifier() const { return m_identifier; }
    // The MIME type; nothing for a group or an application type.
    std::optional<QString> preferredMIMEType() const;
    // The table's extension ("jpeg" for "public.jpeg"), else the database's
    // preferred suffix; nothing when neither has one.
    std::optional<QString> preferredFilenameExtension() const;

    // True when this type is `other`, lies below it in the table, is a MIME
    // type that inherits `other`'s (image/svg+xml conforms to public.data
    // and "application/xml"), or lies in `other`'s group. Everything conforms
    // to "public.item"; a folder does not conform to "public.data".
    bool conforms(const UTType &other) const;

    friend bool operator==(const UTType &a, const UTType &b) { return a.m_identifier == b.m_identifier; }

    // The system's types the program names.
    static UTType item();         // "public.item"
    static UTType data();         // "public.data", the generic type of bytes
    static UTType folder();       // "public.folder"
    static UTType image();        // "public.image"
    static UTType audio();        // "public.audio"
    static UTType video();        // "public.video"
    static UTType pdf();          // "com.adobe.pdf"
    static UTType png();          // "public.png"
    static UTType jpeg();         // "public.jpeg"
    static UTType tiff();         // "public.tiff"
    static UTType html();         // "public.html"
    static UTType plainText();    // "public.plain-text"
    static UTType url();          // "public.url"
    static UTType fileURL();      // "public.file-url"
    static UTType emailMessage(); // "public.email-message"

    // The application's types.
    static UTType libraryPackage(); // "de.morvane.kelvara.library"
    static UTType libraryFolder();  // "de.morvane.kelvara.folder"
    static UTType importPackage();  // "de.morvane.kelvara.import-package"
    static UTType importJSON();     // "de.morvane.kelvara.import-json"
    // The earlier brand's identifiers, "com.tessory.kelvara.library" and
    // "com.tessory.kelvara.import": nothing while the table does not know them.
    static std::optional<UTType> legacyLibraryPackage();
    static std::optional<UTType> importItem();
    // "com.apple.mail.emlx", else emailMessage().
    static UTType mailEmlx();
    // "com.apple.mail.email", else the type of "message/rfc822", else emailMessage().
    static UTType mailMessage();

private:
    explicit UTType(QString identifier) : m_identifier(std::move(identifier)) {}
    static UTType known(const char *identifier);

    QString m_identifier;
};

} // namespace kelvara
