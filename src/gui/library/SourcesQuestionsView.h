#pragma once

#include "core/importer/folders/MVSources.h"

namespace kelvara {

// The watched folders' question about a missing folder, as an
// application-modal warning that does not wait: the answer arrives when a
// button ends it.
class SourcesQuestionsView : public SourcesQuestions
{
public:
    void askFolderNotFound(const QString &title, const QString &message, const QString &keep, const QString &remove,
                           std::function<void(bool remove)> answer) override;
};

} // namespace kelvara
