#pragma once

#include <QString>

namespace kelvara {

// What an import does with one path it was handed or found in a folder.
enum class ImportFileDecision {
    import,
    skip,
};

// Decides, without touching the disk, whether a file name is imported.
ImportFileDecision importDecisionForName(const QString &fileName);

} // namespace kelvara
