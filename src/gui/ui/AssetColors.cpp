/*
 * Gives fixed colours from code: two that ignore the appearance, and a lookup by exact,
 * case-sensitive name with a light and a dark variant.
 */
#include "gui/ui/AssetColors.h"

namespace kelvara {

QColor kelvaraCreditColor()
{
    return QColor::fromRgbF(0.4223f, 0.8185f, 0.0f);
}

QColor kelvaraDebitColor()
{
    return QColor::fromRgbF(0.7743f, 0.0f, 0.0529f);
}

QColor assetColor(const QString &name, bool isDark)
{
    if (name == QLatin1String("AccentColor"))
        return isDark ? QColor(0x4d, 0x9b, 0xf0) : QColor(0x1f, 0x6f, 0xd1);
    if (name == QLatin1String("DocumentTypeColor"))
        return isDark ? QColor(0x9c, 0xa6, 0xb4) : QColor(0x5f, 0x6b, 0x7a);
    return {};
}

} // namespace kelvara
