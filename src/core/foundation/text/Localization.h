#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <mutex>
#include <optional>

namespace kelvara {

// The texts shown to the user, looked up by key in translation tables.
//
// A table is the file "<folder>/<language>.json": one JSON object of
// key -> text, the language a BCP 47 tag as Qt writes it ("en", "de",
// "pt-BR"). The user's table is the table of the first preferred language
// that has one (a regional tag such as "de-AT" also tries "de"); when none
// has one it is the English table "en". English is also the fallback for a
// key the user's table lacks; the key itself is the last resort.
//
// The user's table is read by the constructor; the English table is read on
// the first fallback lookup, once (a missing English table is remembered as
// missing). Apart from that one-time read the object never changes, so every
// function may be called from any thread.
class Localization
{
public:
    Localization(QString folder, const QStringList &preferredLanguages);
    Q_DISABLE_COPY_MOVE(Localization)

    // The tables compiled into the program (":/translations"), in the
    // languages of the user's locale. Made on first use, exactly once.
    static const Localization &shared();

    // The language of the user's table.
    const QString &language() const { return m_language; }

    // The text of `key` in the user's table, `key` itself when it has none.
    QString localizedString(const QString &key) const;

    // The text of `key` in the user's table, else in the English table, else
    // `key` itself. A translation that equals its key is looked up in English
    // too (and, when English has the same text, returned unchanged).
    QString lc(const QString &key) const;

    // The translation of `key` in the user's table, else in the English
    // table; nothing when neither has the key. A translation that equals its
    // key counts as one.
    std::optional<QString> translation(const QString &key) const;

    // An interface text (a title, a label, a tool tip) localised in place:
    // its translation() with "..." turned into "…", or the text unchanged
    // (its "..." too) when there is none. The empty text stays empty.
    QString localize(const QString &text) const;

private:
    using Table = QHash<QString, QString>;

    const Table *englishTable() const;

    QString m_folder;
    QString m_language;
    Table m_table;

    mutable std::once_flag m_englishOnce;
    mutable std::optional<Table> m_english; // empty when there is no English table
};

// Localization::shared().lc(key).
QString lc(const QString &key);

// lc(key) used as a printf-style format for `arguments`, numbers written with
// the decimal separator of the current locale (QLocale()). Conversions: %@ and
// %s (any value as text, its objectDescription(): "(null)" for an invalid
// QVariant), %d %i %u %x %X %o
// (integers; length modifiers such as l, ll, q, z are accepted and ignored),
// %f %F %e %E %g %G (floating point), %%, with flags "-+ 0#", a width, a
// precision and the positional form "%2$@". A conversion that cannot be read
// or has no argument stays in the text as written.
QString lcc(const QString &key, const QVariantList &arguments);

// lc(key), or `fallback` when that lookup gives the key itself: when no table
// has a text for `key`, and also when its text is the key.
QString lcd(const QString &key, const QString &fallback);

// Localization::shared().localize(text): the text side of localising views and
// menus; the interface code applies it to each title, label and tool tip.
QString localize(const QString &text);

} // namespace kelvara
