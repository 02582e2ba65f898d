/*
 * Gives GoogleTest a readable text for an indexer state, so a failed comparison shows
 * "indexing(3/10)" rather than raw bytes. Argument-dependent lookup finds it because it sits in
 * the namespace of the state's class.
 */
#pragma once

#include "core/desktopsearch/SpotlightIndexer.h"

#include <ostream>

namespace kelvara {

inline void PrintTo(const SpotlightIndexer::State &state, std::ostream *out)
{
    using Kind = SpotlightIndexer::State::Kind;
    switch (state.kind) {
    case Kind::off:
        *out << "off";
        return;
    case Kind::upToDate:
        *out << "upToDate(" << state.done << ")";
        return;
    case Kind::indexing:
        *out << "indexing(" << state.done << "/" << state.total << ")";
        return;
    case Kind::failed:
        *out << "failed(" << state.error.toStdString() << ")";
        return;
    }
}

} // namespace kelvara
