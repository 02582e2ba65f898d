// AddressSanitizer settings built into this suite (read at start; unused in
// other builds). Chromium inside QtWebEngineCore, which is not instrumented,
// frees some of its objects through a base with a smaller size than the one
// allocated; the sized delete check would stop every test at the first page.
// Its leaks at exit are its own (and fontconfig's, which it starts).
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libQt6Pdf.so\nleak:libfontconfig.so\n";
}
