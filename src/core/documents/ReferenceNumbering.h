#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kelvara {

class Context;
class Library;
class SettingsSchema;

// The running reference numbers of a library's documents: a counter and a
// token template in the library's shared settings record, read and advanced
// through the library's main context. Main thread.

// Expands a token template in its stored text form for `values`; nothing
// when the text cannot be read or the expansion is empty.
using ReferenceTemplateExpansion =
    std::function<std::optional<QString>(const QString &templateText, const QVariantMap &values)>;

// The reference number the next document would get: the template of
// `settings` expanded with {"counter": its reference counter, "today":
// `now`}; empty without settings, template or expansion. Changes nothing.
QString nextReferenceNumber(Context &context, SettingsSchema *settings, const ReferenceTemplateExpansion &expand,
                            const QDateTime &now);

// Advances the reference counter of `settings` by one (a counter at the
// 64-bit limit stays: false) and saves the context in any case.
bool advanceReferenceNumber(Context &context, SettingsSchema *settings);

// The reference number the next document of `library` would get, with the
// clock and the template expansion of its services (1 as the counter
// without settings); empty without a context, settings, template or
// expansion. Changes nothing (but makes the settings record when it is
// missing).
QString nextReferenceNumber(Library &library);
// Advances the reference counter of `library` by one and saves; a counter
// at the 64-bit limit stays, with a warning. Observers of
// Library::nextReferenceNumberChanged are told in any case.
void updateNextReferenceNumber(Library &library);

} // namespace kelvara
