// LeakSanitizer suppressions built into the program suites (read by the
// sanitizer at start; unused in other builds). They read the PDFs the
// program wrote with QtPdf, and QtPdf 6.4 leaks a part of every document it
// loads from a device.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}
