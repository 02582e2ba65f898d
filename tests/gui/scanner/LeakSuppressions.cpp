// LeakSanitizer suppressions built into the scanner suite (read by the
// sanitizer at start; unused in other builds). SANE's test backend drops
// its read buffer when a read ends early (a cancel, a forced error).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libsane-test.so\n";
}
