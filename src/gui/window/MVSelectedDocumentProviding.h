#pragma once

#include <QString>

#include <optional>

namespace kelvara {

// What the main view controllers of the library window (both layouts)
// answer about the document list they show: the uid of the selected
// document, to which scanned pages are appended. None without a list, a
// selection or a uid. Main thread only.
class MVSelectedDocumentProviding
{
public:
    virtual ~MVSelectedDocumentProviding() = default;

    virtual std::optional<QString> selectedDocumentUID() const = 0;
};

} // namespace kelvara
