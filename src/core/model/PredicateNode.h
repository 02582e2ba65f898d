#pragma once

#include "core/model/Predicate.h"

namespace kelvara {

// The shared, immutable node of a Predicate (for the files that build and
// read the tree).
struct Predicate::Node
{
    Type type = Type::truePredicate;
    // Comparisons: key op value, with the modifiers.
    QString key;
    Operator op = Operator::equal;
    QVariant value;
    Options options;
    // The constant read as a text and folded as the options ask, made once
    // for the comparisons with text values (nullopt: no text); for IN one
    // per member of the list, else exactly one.
    QList<std::optional<QString>> textConstants;
    // AND, OR (in order) and NOT (one member).
    QList<Predicate> subpredicates;
};

} // namespace kelvara
