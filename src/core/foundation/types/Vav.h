#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace kelvara {

// The older identifier forms and type helpers of the class-based side.
//
// `uidShort` names temporary folders and the installation's reporting id;
// other devices and stored settings hold these texts, so their alphabets and
// lengths never change. Type identifiers here are MIME type names of the
// shared-mime-info database (QMimeDatabase), aliases included.
//
// Class functions only; all are reentrant and may be called from any thread.
class Vav
{
public:
    Vav() = delete;

    // The upper-case alphabet of the older base-32 form (no I, L, O, U).
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    // A fresh random UUID's 16 bytes in URL-safe base64 without "=": always
    // 22 characters of "A"-"Z", "a"-"z", "0"-"9", "-" and "_".
    static QString uid();

    // The bytes bit-packed 5 at a time (as mxBase32Encode does) over kAlphabet;
    // nullopt for empty data. Any length is accepted.
    static std::optional<QString> base32EncodingWithData(const QByteArray &data);

    // A fresh random UUID through base32EncodingWithData: 26 characters.
    static QString uidShort();

    // The type's preferred file-name extension, else "bin".
    static QString filenameExtensionForUTI(const QString &uti);

    // The MIME type the database gives for the URL's path extension;
    // "application/manifest+json" for "webmanifest" when the database knows
    // none; otherwise nullopt.
    static std::optional<QString> mimeForURL(const QUrl &url);

    // True when the type is, or inherits, one of `types`; false for an empty
    // list.
    static bool utiConformsTo(const QString &uti, const QStringList &types);

    // utiConformsTo for the type the database prefers for the URL's path
    // extension; false when the URL has no extension or no type is found.
    static bool urlConformsTo(const QUrl &url, const QStringList &types);

    // Equal values, compared again member by member inside maps and element by
    // element inside lists. A difference found by a comparison of two values
    // is logged at warning level with both values and their type names.
    static bool isDeepEqual(const QVariant &a, const QVariant &b);
};

} // namespace kelvara
