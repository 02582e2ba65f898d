// LeakSanitizer suppressions built into this suite (read by the sanitizer at
// start; unused in other builds). QtPdf 6.4 returns early from
// QPdfDocument::getAllText() on a page without text and leaks the page it
// loaded; the formatted PDF tests read blank pages on purpose.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}
