/*
 * Builds paper values from two sources, the shared print settings and Qt's table of page sizes,
 * and passes both through setSize so that the upright and turned sizes agree. A lookup by name
 * searches a freshly built map of the Qt sizes. The exception's texts are chosen from its kind.
 */
#include "core/exporter/print/SFPrintPaper.h"

#include "core/exporter/SharedPrintSettings.h"

#include <QPageSize>

#include <algorithm>

namespace kelvara {

void SFPrintPaper::setSize(QSizeF size)
{
    // Both sizes derive from one pair: 842 x 595 is stored as 595 x 842 upright and 842 x 595
    // turned.
    const double small = std::min(size.width(), size.height());
    const double large = std::max(size.width(), size.height());
    m_size = QSizeF(small, large);
    m_landscapeSize = QSizeF(large, small);
}

QString SFPrintPaper::description() const
{
    return QStringLiteral("SFPrintPaper %1 (%2) {%3, %4}")
        .arg(name, displayName)
        .arg(m_size.width())
        .arg(m_size.height());
}

SFPrintPaper SFPrintPaper::defaultPaper()
{
    // A snapshot: a paper made here does not follow later changes of the settings.
    const SharedPrintSettings settings = SharedPrintSettings::shared();
    SFPrintPaper paper;
    paper.setSize(settings.paperSizePoints());
    paper.name = settings.paperName();
    paper.displayName = settings.paperDisplayName();
    return paper;
}

std::optional<QMap<QString, SFPrintPaper>> SFPrintPaper::papers()
{
    QMap<QString, SFPrintPaper> result;
    for (int id = 0; id < QPageSize::LastPageSize; ++id) {
        const auto pageId = static_cast<QPageSize::PageSizeId>(id);
        // Custom has no size of its own to list.
        if (pageId == QPageSize::Custom)
            continue;
        const QPageSize size(pageId);
        if (!size.isValid())
            continue;
        SFPrintPaper paper;
        paper.setSize(size.definitionSize().isEmpty() ? QSizeF() : size.size(QPageSize::Point));
        // Qt's key serves as the identifier and map key, while the display name is text for people
        // and unsuitable for lookups.
        paper.name = QPageSize::key(pageId);
        paper.displayName = size.name();
        result.insert(paper.name, paper);
    }
    return result;
}

std::optional<SFPrintPaper> SFPrintPaper::paperNamed(const QString &name)
{
    // The whole map is rebuilt on each call, so keep the result when it is needed repeatedly. The
    // match is exact and case-sensitive.
    const std::optional<QMap<QString, SFPrintPaper>> all = papers();
    if (!all || !all->contains(name))
        return std::nullopt;
    return all->value(name);
}

namespace {

const char *exceptionName(PrintPaperException::Kind kind)
{
    switch (kind) {
    case PrintPaperException::Kind::printerList:
        return "Exception: Can't create printer list";
    case PrintPaperException::Kind::paperList:
        return "Exception: Can't get paper list";
    case PrintPaperException::Kind::paperHeight:
        return "Execption: Can't get paper height";
    case PrintPaperException::Kind::paperWidth:
        return "Execption: Can't get paper width";
    }
    return "";
}

const char *exceptionReason(PrintPaperException::Kind kind)
{
    switch (kind) {
    case PrintPaperException::Kind::printerList:
        return "An error ocurred while creating a list of printers";
    case PrintPaperException::Kind::paperList:
        return "An error ocurred while getting a list of papers";
    case PrintPaperException::Kind::paperHeight:
        return "An error ocurred while getting the paper height";
    case PrintPaperException::Kind::paperWidth:
        return "An error ocurred while getting the paper width";
    }
    return "";
}

} // namespace

// The base is built before m_kind, hence the use of the parameter; what() therefore returns the
// reason, not the name.
PrintPaperException::PrintPaperException(Kind kind) : std::runtime_error(exceptionReason(kind)), m_kind(kind) {}

QString PrintPaperException::name() const { return QString::fromLatin1(exceptionName(m_kind)); }

QString PrintPaperException::reason() const { return QString::fromLatin1(exceptionReason(m_kind)); }

} // namespace kelvara
