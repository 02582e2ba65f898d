// LeakSanitizer suppressions built into the suites that load PDFs with QtPdf
// (read by the sanitizer at start; unused in other builds). QtPdf 6.4 leaks
// what it loads in places of its own: a page read by
// QPdfDocument::getAllText() when the page has no text, and a part of every
// document loaded from a device. Suites that render, print or read such
// pages list this file among their sources.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}
