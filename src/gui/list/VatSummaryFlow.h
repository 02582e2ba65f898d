#pragma once

class QWidget;

namespace kelvara {

class MVDocumentArrayController;

// "VAT Summary…" for the active documents of a list (its selection, else
// all it lists): the disclaimer of liability until the user has accepted
// it, then a save dialog for the hand-off file of the documents' VAT
// figures; a file that cannot be written is reported. Alerts and dialogs
// are modal to `window` and return at once: no event loop runs inside.
// What comes next is decided by VatHandOff.
//
// Main thread only.
void runVatSummary(MVDocumentArrayController *controller, QWidget *window);

} // namespace kelvara
