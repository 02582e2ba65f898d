#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kelvara {

class Context;
class SettingsSchema;

// The running reference numbers of a library's documents: a counter and a
// token template in the library's shared settings record, read and advanced
// through the library's main context.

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

} // namespace kelvara
