// Set-up shared by every fuzz target, run once before the first input (by
// libFuzzer, or by FuzzDriver.cpp): HOME and the XDG folders point at a
// temporary folder of the run's own, so the log files and settings the
// readers may touch never land in the user's real folders.
#include "support/TemporaryHome.h"

#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir root;
    if (root.isValid())
        kelvara::pointFoldersAt(root.path());
    return 0;
}
