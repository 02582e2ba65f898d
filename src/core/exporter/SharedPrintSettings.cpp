/*
 * Turns stored defaults into a usable page size and writes a chosen one back. Reading goes from
 * the stored id to, for a custom paper, the stored width and height; whatever is absent or out of
 * range ends in defaultPaper, which prefers the system paper to the locale's. The object holds
 * only a pointer to the defaults, so these must outlive it, while the system paper is shared by
 * the whole process.
 */
#include "SharedPrintSettings.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QLocale>
#include <QSize>
#include <QSizeF>

#include <mutex>

namespace kelvara {

namespace {

const QString kPaperIdKey = QStringLiteral("PrintPaperSizeId");
const QString kPaperWidthKey = QStringLiteral("PrintPaperWidth");
const QString kPaperHeightKey = QStringLiteral("PrintPaperHeight");

std::mutex systemPaperLock;
QPageSize systemPaper; // guarded by systemPaperLock

QPageSize defaultPaper()
{
    {
        // The inner block releases the lock before the locale is asked.
        std::lock_guard lock(systemPaperLock);
        if (systemPaper.isValid())
            return systemPaper;
    }
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
        ? QPageSize(QPageSize::Letter)
        : QPageSize(QPageSize::A4);
}

} // namespace

SharedPrintSettings::SharedPrintSettings(UserDefaults &defaults)
    : m_defaults(&defaults)
{
}

SharedPrintSettings SharedPrintSettings::shared()
{
    return SharedPrintSettings(UserDefaults::standard());
}

QPageSize SharedPrintSettings::paper() const
{
    bool ok = false;
    const int id = m_defaults->value(kPaperIdKey).toInt(&ok);
    // A missing or non-numeric id leaves ok false. The range check must come before the cast
    // below, which would accept any number.
    if (!ok || id < 0 || id > QPageSize::LastPageSize)
        return defaultPaper();
    if (id != QPageSize::Custom)
        return QPageSize(static_cast<QPageSize::PageSizeId>(id));
    const double width = m_defaults->value(kPaperWidthKey).toDouble();
    // A missing size reads as 0 and so fails the check below. That check is written as a negated
    // conjunction so that NaN, which fails every comparison, is rejected too.
    const double height = m_defaults->value(kPaperHeightKey).toDouble();
    // A custom paper outside 1 pt to 200 inches is a damaged setting.
    if (!(width >= 1 && width <= 14400 && height >= 1 && height <= 14400))
        return defaultPaper();
    return QPageSize(QSizeF(width, height), QPageSize::Point);
}

QSizeF SharedPrintSettings::paperSizePoints() const
{
    return paper().sizePoints().toSizeF();
}

QString SharedPrintSettings::paperName() const
{
    return paper().key();
}

QString SharedPrintSettings::paperDisplayName() const
{
    return paper().name();
}

void SharedPrintSettings::setPaper(const QPageSize &paper)
{
    if (!paper.isValid()) {
        m_defaults->remove(kPaperIdKey);
        m_defaults->remove(kPaperWidthKey);
        m_defaults->remove(kPaperHeightKey);
        return;
    }
    m_defaults->setValue(kPaperIdKey, static_cast<int>(paper.id()));
    // A standard paper leaves an older custom width and height in place; paper() reads them only
    // when the id is Custom.
    if (paper.id() == QPageSize::Custom) {
        const QSizeF points = paper.sizePoints().toSizeF();
        m_defaults->setValue(kPaperWidthKey, points.width());
        m_defaults->setValue(kPaperHeightKey, points.height());
    }
}

void SharedPrintSettings::setSystemDefaultPaper(const QPageSize &paper)
{
    std::lock_guard lock(systemPaperLock);
    systemPaper = paper;
}

} // namespace kelvara
