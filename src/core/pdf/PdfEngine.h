#pragma once

namespace kelvara {

// QtPdf starts PDFium with its first document and shuts it down when its
// last document goes, dropping the font tables that the next start builds
// again from the system's font folders. Work that reads PDFs one short-lived
// document after the other (every import reads a few) would pay that start
// each time: the first call of this keeps one empty document for the life of
// the process, so PDFium stays started.
//
// Thread-safe; later calls cost an atomic load.
void keepPdfEngineStarted();

} // namespace kelvara
