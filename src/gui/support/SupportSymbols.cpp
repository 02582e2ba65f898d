/*
 * Maps a symbol name to a theme icon name and a standard pixmap through one fixed table, then lets
 * the desktop's theme win over the pixmap. A name outside the table gets the pair of a plain text
 * file, so callers need no check for unknown symbols.
 */
#include "gui/support/SupportSymbols.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace kelvara {

QIcon symbolIcon(const QString &symbol)
{
    struct Icon
    {
        const char *themeName;
        QStyle::StandardPixmap fallback;
    };
    static const QHash<QString, Icon> icons{
        {QStringLiteral("doc.text"), {"text-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("doc"), {"text-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("doc.richtext"), {"application-pdf", QStyle::SP_FileIcon}},
        {QStringLiteral("doc.zipper"), {"package-x-generic", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("doc.on.doc"), {"edit-copy", QStyle::SP_FileLinkIcon}},
        {QStringLiteral("photo"), {"image-x-generic", QStyle::SP_FileIcon}},
        {QStringLiteral("camera"), {"camera-photo", QStyle::SP_DesktopIcon}},
        {QStringLiteral("archivebox"), {"package-x-generic", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("plus"), {"list-add", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("xmark.circle.fill"), {"edit-delete", QStyle::SP_DialogCloseButton}},
        {QStringLiteral("exclamationmark.triangle.fill"), {"dialog-warning", QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("checkmark.circle.fill"), {"emblem-ok", QStyle::SP_DialogApplyButton}},
        {QStringLiteral("questionmark.circle"), {"help-contents", QStyle::SP_MessageBoxQuestion}},
    };
    const auto found = icons.constFind(symbol);
    // An unknown symbol has no entry to point at, and cend() must not be dereferenced, so the pair
    // is copied by value.
    const Icon icon = found == icons.cend() ? Icon{"text-x-generic", QStyle::SP_FileIcon} : *found;
    // Asked on each call, so the pixmap follows the current style; "camera" takes SP_DesktopIcon
    // when the theme lacks "camera-photo".
    const QIcon fallback = QApplication::style()->standardIcon(icon.fallback);
    return QIcon::fromTheme(QString::fromLatin1(icon.themeName), fallback);
}

} // namespace kelvara
