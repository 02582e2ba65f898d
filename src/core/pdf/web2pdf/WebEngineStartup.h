#pragma once

#include <QString>

#include <optional>

namespace kelvara {

// Whether Chromium (the modern HTML engine) can start in this process, and
// what it needs from the environment to do so.
//
// Chromium does not fail where it cannot run: it ends the whole process,
// without a crash report, at the first page. It refuses to run as root with
// its sandbox, it finds no usable sandbox without user namespaces, and it
// cannot start without its helper program (QtWebEngineProcess). So the
// program asks before its application object exists: as root the sandbox
// is switched off (QTWEBENGINE_DISABLE_SANDBOX=1, as every web engine
// program does there); for a normal user without a usable sandbox, or
// without the helper, the modern engine stays unused and the legacy engine
// renders instead (the fallback of mxWebToPDF).
//
// prepareProcess() belongs to main(), before the application object; the
// other functions may be called from any thread afterwards.
class WebEngineStartup
{
public:
    enum class Sandbox {
        kept,                     // Chromium runs its renderers in its sandbox
        switchedOffByEnvironment, // QTWEBENGINE_DISABLE_SANDBOX or "--no-sandbox" were given
        switchedOffForRoot,       // the program runs as root and switched it off
    };

    // What the decision looks at.
    struct Facts
    {
        bool isRoot = false;
        bool sandboxOffInEnvironment = false;
        bool userNamespacesUsable = true;
        QString helperPath; // empty when the helper program was not found
    };

    struct Plan
    {
        bool canStart = true;
        Sandbox sandbox = Sandbox::kept;
        QString reason; // why the engine cannot start; empty when it can

        friend bool operator==(const Plan &, const Plan &) = default;
    };

    // The decision on `facts` alone.
    static Plan plan(const Facts &facts);

    // The facts of this process: its user, its environment, a probe of user
    // namespaces (a short-lived child process, only when the sandbox would
    // need them) and the helper where the web engine looks for it.
    static Facts currentFacts();

    // Decides for this process and switches the sandbox off where the plan
    // says so. Call once, before the application object exists.
    static Plan prepareProcess();

    // What prepareProcess() decided; nothing when it never ran (a test
    // process: the engine is tried).
    static std::optional<Plan> preparedPlan();

    // Writes the prepared plan to the log: the switched-off sandbox, or why
    // the modern engine stays unused. Nothing for a plan that changes
    // nothing.
    static void logPreparedPlan();
};

} // namespace kelvara
