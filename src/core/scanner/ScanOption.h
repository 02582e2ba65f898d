#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kelvara {

// One option of a scanner as its driver describes it: what it is called,
// the kind of value it takes, the values it allows and the value it has now.
// The older scanner dialog shows a scanner's options through these.
struct ScanOption
{
    enum class Type {
        boolean,
        integer,
        fixed, // a number with a fraction
        text,
        button, // an action without a value
        group,  // the title of the options that follow
    };
    enum class Unit { none, pixel, bit, mm, dpi, percent, microsecond };
    enum class Constraint {
        none,
        range,      // minimum..maximum, in steps of `step` (0: any)
        wordList,   // one of `words`
        stringList, // one of `strings`
    };

    QString name;
    QString title;
    QString description;
    Type type = Type::integer;
    Unit unit = Unit::none;
    Constraint constraint = Constraint::none;
    double minimum = 0;
    double maximum = 0;
    double step = 0;
    QList<double> words;
    QStringList strings;
    // bool, double or QString; invalid for a button, a group, an inactive
    // option or one that holds several values.
    QVariant value;
    int valueCount = 1; // more than one for an option holding a list (a gamma table)
    bool active = true;
    bool settable = true;
    bool advanced = false;

    friend bool operator==(const ScanOption &, const ScanOption &) = default;
};

} // namespace kelvara
