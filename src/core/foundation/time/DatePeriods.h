#pragma once

// The names of the periods of one year, by period length in months, as the
// journal in the sidebar and the document list show them:
//   1: the twelve month names, 3: the four quarter names (both in the user's
//   locale), 4: the three trimesters, 6: the two semesters (localised texts).
//
// Made once, on first use, in the locale and language of that moment, and
// never changed afterwards; thread-safe.

#include <QMap>
#include <QStringList>

namespace kelvara {

const QMap<int, QStringList> &mxPeriodSymbols();

} // namespace kelvara
