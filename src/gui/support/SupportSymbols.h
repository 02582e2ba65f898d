#pragma once

#include <QIcon>
#include <QString>

namespace kelvara {

// The icon for a symbol name of the support form ("doc.text", "camera",
// "xmark.circle.fill", ...): the desktop's icon theme's icon of the same
// meaning, else a standard icon of the style. Main thread only.
QIcon symbolIcon(const QString &symbol);

} // namespace kelvara
