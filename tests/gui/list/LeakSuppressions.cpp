// LeakSanitizer suppressions built into this suite (read by the sanitizer at
// start; unused in other builds). QtPdf 6.4 keeps a part of every document it
// loads from a device; the printing tests load the printed PDFs.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf.so\n";
}
