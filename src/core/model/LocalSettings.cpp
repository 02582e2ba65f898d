/*
 * Converts the two column attributes of a LocalSchema record between stored text and QVariant. The
 * report and export accessors share readColumns() and columnsText(), so both follow the same rules
 * and differ only in the attribute they touch.
 */
#include "core/model/LocalSettings.h"

#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <optional>

namespace kelvara {

namespace {

QVariant readColumns(const std::optional<QString> &stored)
{
    if (!stored)
        return {};
    Result<QVariant> parsed = JsonReader().read(*stored);
    return parsed ? parsed.value() : QVariant();
}

std::optional<QString> columnsText(const QVariant &columns)
{
    // nullopt rather than an empty text, so that the next readColumns() returns at its first check
    // without running the parser.
    if (!columns.isValid())
        return std::nullopt;
    return mxJSONString(columns);
}

} // namespace

QVariant mxReportColumns(const LocalSchema &local)
{
    return readColumns(local.lReportColumns());
}

void setMxReportColumns(LocalSchema &local, const QVariant &columns)
{
    local.setLReportColumns(columnsText(columns));
}

QVariant mxExportColumns(const LocalSchema &local)
{
    return readColumns(local.lExportColumns());
}

void setMxExportColumns(LocalSchema &local, const QVariant &columns)
{
    local.setLExportColumns(columnsText(columns));
}

} // namespace kelvara
