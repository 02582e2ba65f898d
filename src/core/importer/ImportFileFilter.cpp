#include "core/importer/ImportFileFilter.h"

namespace kelvara {

ImportFileDecision importDecisionForName(const QString &fileName)
{
    return fileName.startsWith(QLatin1Char('.')) ? ImportFileDecision::skip : ImportFileDecision::import;
}

} // namespace kelvara
