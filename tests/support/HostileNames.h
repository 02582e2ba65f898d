#pragma once

// Texts an attacker puts where the program makes a file name of them (a
// document's id, title or contact, an export template, the name of a stored
// file): each would lead out of the folder it is written to, hide the file
// or exceed what a file system takes, were it used as it is.

#include <QList>
#include <QString>

namespace kelvara::test {

struct HostileName
{
    const char *name;
    QString text;
};

inline QList<HostileName> hostileNames()
{
    using namespace Qt::StringLiterals;
    return {
        {"climbing", u"../../../peer-escape"_s},
        {"absolute", u"/tmp/escape"_s},
        {"dot-dot alone", u".."_s},
        {"hidden", u".hidden"_s},
        {"NUL", u"x"_s + QChar(0) + u"/../../escape"_s},
        {"10,000 characters", QString(10'000, u'x')},
        {"10,000 characters of folders", u"a/"_s.repeated(5'000)},
    };
}

} // namespace kelvara::test
