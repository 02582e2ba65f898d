#include "gui/ui/LinkOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kelvara {

bool openURLString(const QString &text)
{
    // Strict parsing refuses what a person's text may carry by mistake
    // (blanks, stray characters) instead of quietly encoding it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace kelvara
