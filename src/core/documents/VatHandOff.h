#pragma once

#include "core/documents/VatReturn.h"
#include "core/foundation/types/Result.h"
#include "core/model/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

class Context;
class UserDefaults;

// The steps of "VAT Summary…" on a set of documents: the disclaimer of
// liability first, until the user has accepted it once; then the figures of
// the documents; then the hand-off file, saved where the user chooses. With
// no document, or none with a date, there is nothing to hand off and the
// action ends without a word. The screens ask; this decides what comes next.
//
// The tax-return application the file is meant for is not installed on
// this system, so the flow neither looks for it nor opens the file with it:
// the saved file is what the user takes there.
class VatHandOff
{
public:
    enum class Step { askDisclaimer, takeDocuments };

    static Step begin(const UserDefaults &defaults);
    // Notes the user's answer to the disclaimer `term`; true when the
    // action goes on to the documents.
    static bool answerDisclaimer(UserDefaults &defaults, bool accepted, const QString &term, const QDateTime &now);
    // The figures of the documents `ids` of `moc` (read inside its perform);
    // nothing when there is nothing to hand off.
    static std::optional<VatReturn> figures(Context &moc, const QList<ObjectID> &ids);
    // Writes the hand-off file of `figures` to `path` atomically.
    static Result<void> save(const VatReturn &figures, const QString &path);
};

} // namespace kelvara
