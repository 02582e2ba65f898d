#pragma once

#include "core/importer/ImportOperationServices.h"

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The questions of a library's imports as the application's alerts, modal to
// the library's window (to the application when it has none).
//
// Main thread only: the import operation hops there and its own thread
// waits for the answer; the main thread goes on with its event loop.
class ImportQuestionsView : public ImportQuestions
{
public:
    explicit ImportQuestionsView(QWidget *window = nullptr) : m_window(window) {}

    // "duplicate.title" with "duplicate.message", warning icon, buttons
    // "duplicate.buttonNo" then "duplicate.buttonYes".
    void askImportDuplicate(std::function<void(bool importAnyway)> answer) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace kelvara
