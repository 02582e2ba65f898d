#pragma once

#include <QString>

namespace kelvara {

// The bundled web application: plain HTML, CSS and JavaScript among the
// program's resources (resources/webapp), served on "app-http" by every web
// view. Its pages: index.html (the library), index.html#/dashboard and
// index.html#/history.
struct WebAppContent
{
    static QString folder() { return QStringLiteral(":/webapp"); }
};

} // namespace kelvara
