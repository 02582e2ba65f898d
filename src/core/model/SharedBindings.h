#pragma once

#include "core/model/Predicate.h"

namespace kelvara {

// The fewest bindings a statement must have for shareEqualBindings() to
// share them: SQLite compares a few dozen bound constants at once, and
// rewriting the text of every statement run (a search's, each time it is
// asked) would cost more than it saves.
inline constexpr qsizetype kSharedBindingsFrom = 64;

// The statement with each value bound once: the marks ("?") of equal
// values (of one type) become one numbered parameter ("?2"). While SQLite
// prepares a statement it compares each bound constant with every one
// before it, so a search of thousands of terms would cost seconds to
// prepare; terms that repeat then cost nothing.
//
// The statement comes back as it was when it has fewer than `sharedFrom`
// bindings, when no two values are equal, or when its text holds another
// kind of parameter than "?" or not one mark per binding.
SqlCondition shareEqualBindings(SqlCondition statement, qsizetype sharedFrom = kSharedBindingsFrom);

} // namespace kelvara
