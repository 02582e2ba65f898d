#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// One token of a template: a document value (`key`, a key path such as
// "date" or "contact") shown as `title`, formatted by `option` (absent for
// tokens without options). `className` is the token's kind, one of
// kTemplateTokenClasses; it decides the options and the expansion.
//
// A plain value.
struct MVToken
{
    QString className = QStringLiteral("MVToken");
    QString title;
    QString key;
    std::optional<QString> option;

    friend bool operator==(const MVToken &, const MVToken &) = default;
};

// The nine token kinds, each with its parents up to "MVToken" (the archive
// names the chain).
inline constexpr const char *kTemplateTokenClasses[] = {
    "MVToken",       "MVTokenDate",    "MVTokenCurrency", "MVTokenAmount", "MVTokenNet",
    "MVTokenTax",    "MVTokenUID",     "MVTokenCounter",  "MVTokenTags",
};

// The stored text of templates (a library's settings carry it, and devices
// of the other platform read and write it): a keyed archive in the
// platform's binary property-list form (KeyedArchive.h), in standard base64
// without "=" and line breaks.
//
// Values, both ways: QVariantList (a template: QString pieces and MVToken
// pieces), QVariantMap, QString, bool, integers, double, QByteArray,
// QDateTime, MVToken. Any thread.

// The stored text of `object`; the empty text for an invalid QVariant, and
// (after the warning "Error serializing kelvara data: ...") for a value the
// archive cannot hold.
QString mxKelvaraDataSerialize(const QVariant &object);

// The object of stored text: "-" and "_" are read as "+" and "/", missing
// "=" restored, then strict base64. Nothing for no text, an empty one, or
// bad base64 (not logged); nothing after the warning "Error unserializing
// kelvara data: ..." for an archive that is damaged, too large, or names a
// kind outside the fifteen readable ones. Token keys "sender.title" come
// back as "contact.title", tokens without title titled "Test". The text is
// untrusted.
std::optional<QVariant> mxKelvaraDataUnserialize(const std::optional<QString> &text);

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::MVToken)
