#include "core/pdf/web2pdf/WebEngineStartup.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <cerrno>
#include <mutex>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(KELVARA_ADDRESS_SANITIZER)
// AddressSanitizer's start-up settings for every program with the web
// engine, which all prepare their process with this class (read before
// main; environment settings still win). Chromium inside QtWebEngineCore, which is not instrumented, frees some of its
// objects through a base smaller than the one allocated; the sized-delete
// check would stop the program at its first page.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace kelvara {

namespace {

std::mutex planLock;
std::optional<WebEngineStartup::Plan> &planStorage()
{
    static std::optional<WebEngineStartup::Plan> plan;
    return plan;
}

bool sandboxOffInEnvironment()
{
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    const QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts);
    return flags.contains(QStringLiteral("--no-sandbox"));
}

// Chromium's renderer sandbox needs a new user namespace (the web engine
// never uses the setuid helper). A child process tries to make one.
bool userNamespacesUsable()
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the web engine looks for its helper, in its order: only the
// variable's path when QTWEBENGINEPROCESS_PATH is set, else Qt's folder of
// helper programs, then the program's own folder.
QString helperPath()
{
    QStringList candidates;
    const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnvironment.isEmpty()) {
        candidates.append(fromEnvironment);
    } else {
        const QString name = QStringLiteral("QtWebEngineProcess");
        candidates.append(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + u'/' + name);
        candidates.append(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2) + u'/'
                          + name);
    }
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return {};
}

} // namespace

WebEngineStartup::Plan WebEngineStartup::plan(const Facts &facts)
{
    Plan plan;
    if (facts.sandboxOffInEnvironment)
        plan.sandbox = Sandbox::switchedOffByEnvironment;
    else if (facts.isRoot)
        plan.sandbox = Sandbox::switchedOffForRoot;
    if (facts.helperPath.isEmpty()) {
        plan.canStart = false;
        plan.reason = QStringLiteral("its helper program QtWebEngineProcess was not found");
    } else if (plan.sandbox == Sandbox::kept && !facts.userNamespacesUsable) {
        plan.canStart = false;
        plan.reason = QStringLiteral("its sandbox needs user namespaces, which this system does not allow");
    }
    return plan;
}

WebEngineStartup::Facts WebEngineStartup::currentFacts()
{
    Facts facts;
    facts.isRoot = ::geteuid() == 0;
    facts.sandboxOffInEnvironment = sandboxOffInEnvironment();
    // Only a sandbox that stays on needs the namespaces.
    facts.userNamespacesUsable = facts.isRoot || facts.sandboxOffInEnvironment || userNamespacesUsable();
    facts.helperPath = helperPath();
    return facts;
}

WebEngineStartup::Plan WebEngineStartup::prepareProcess()
{
    const Plan decided = plan(currentFacts());
    if (decided.sandbox == Sandbox::switchedOffForRoot)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::lock_guard locker(planLock);
    planStorage() = decided;
    return decided;
}

std::optional<WebEngineStartup::Plan> WebEngineStartup::preparedPlan()
{
    std::lock_guard locker(planLock);
    return planStorage();
}

void WebEngineStartup::logPreparedPlan()
{
    const std::optional<Plan> prepared = preparedPlan();
    if (!prepared)
        return;
    switch (prepared->sandbox) {
    case Sandbox::kept:
        break;
    case Sandbox::switchedOffByEnvironment:
        log.info(QStringLiteral("mxWebToPDF: the web engine's sandbox is switched off by the environment"));
        break;
    case Sandbox::switchedOffForRoot:
        log.info(QStringLiteral("mxWebToPDF: running as root, the web engine runs without its sandbox "
                                "(QTWEBENGINE_DISABLE_SANDBOX=1)"));
        break;
    }
    if (!prepared->canStart)
        log.warning(QStringLiteral("mxWebToPDF: the web engine cannot start here (") + prepared->reason
                    + QStringLiteral("); HTML is rendered by the legacy engine"));
}

} // namespace kelvara
