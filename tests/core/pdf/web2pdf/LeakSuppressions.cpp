// LeakSanitizer suppressions built into this suite (read by the sanitizer at
// start; unused in other builds): what Chromium inside QtWebEngineCore, and
// fontconfig which it starts, still hold at exit; QtPdf's known leak (see
// tests/core/pdf/LeakSuppressions.cpp).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libQt6Pdf.so\nleak:libfontconfig.so\n";
}
