#pragma once

#include <memory>

namespace kelvara {

class DocumentSchema;
class Library;
class SettingsSchema;

// Whether a document may still be edited. A library in revision-safety mode
// (`sRevisionSafetyMode` not 0) locks its confirmed documents: panels, the
// list and other editors leave them alone until the inspector's footer
// unlocks them (clears `confirmed`).
//
// The lock rule tests the mode for any value other than 0; the settings'
// own flag (mxRevisionSafe) and the list's editability test for exactly 1,
// so a mode of 2 (which no settings screen offers) locks confirmed
// documents while the list's columns stay editable.
//
// Threading: wherever the document may be used; mxIsLocked() reads the
// setting inside the document's context (a synchronous perform), so keep it
// out of loops over many documents.

// `mxIsLocked`: the document has a context, the mode could be read through
// it (a store is attached), the mode is not 0 and the document is confirmed.
bool mxIsLocked(const DocumentSchema &document);
// `mxIsNotLocked`: the negation of mxIsLocked().
bool mxIsNotLocked(const DocumentSchema &document);
// `mxRevisionSafe`: `sRevisionSafetyMode` equals 1.
bool mxRevisionSafe(const SettingsSchema &settings);
// `mxColEditable` of the document list: false when the library has a
// settings record whose mode equals 1; true otherwise, also without library.
bool mxColEditable(const std::shared_ptr<Library> &library);

} // namespace kelvara
