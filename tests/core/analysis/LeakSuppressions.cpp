// LeakSanitizer suppressions built into this suite (read by the sanitizer at
// start; unused in other builds). QtPdf 6.4 leaks a page it loads for
// QPdfDocument::getAllText() on a page without text, which rendering pages
// with QR codes only does.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}
