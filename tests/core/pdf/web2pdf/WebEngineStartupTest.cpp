/*
 * Feeds WebEngineStartup::plan made-up facts about a system and compares the plan it returns:
 * whether the engine may start, what becomes of its sandbox and the reason given when it may not.
 * As the facts are passed in, the cases need neither root nor a special machine.
 */
#include "core/pdf/web2pdf/WebEngineStartup.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using Sandbox = WebEngineStartup::Sandbox;

TEST(WebEngineStartup, TheEngineStartsOnlyWhereItWouldNotEndTheProgram)
{
    const QString helper = QStringLiteral("/usr/lib/qt6/libexec/QtWebEngineProcess");
    const QString noNamespaces = QStringLiteral("its sandbox needs user namespaces, which this system does not allow");
    const QString noHelper = QStringLiteral("its helper program QtWebEngineProcess was not found");
    const struct {
        const char *name;
        // In order: running as root, sandbox switched off by the environment, user namespaces
        // available, path of the helper. Where root and the environment both apply, the plan names
        // the environment. A missing helper prevents the start even for root.
        WebEngineStartup::Facts facts;
        WebEngineStartup::Plan expected;
    } cases[] = {
        {"a user with namespaces", {false, false, true, helper}, {true, Sandbox::kept, {}}},
        {"root switches the sandbox off", {true, false, true, helper}, {true, Sandbox::switchedOffForRoot, {}}},
        {"root needs no namespaces", {true, false, false, helper}, {true, Sandbox::switchedOffForRoot, {}}},
        {"the environment switched it off", {true, true, false, helper}, {true, Sandbox::switchedOffByEnvironment, {}}},
        {"a user without namespaces", {false, false, false, helper}, {false, Sandbox::kept, noNamespaces}},
        {"a user who switched the sandbox off", {false, true, false, helper}, {true, Sandbox::switchedOffByEnvironment, {}}},
        {"no helper", {true, false, true, QString()}, {false, Sandbox::switchedOffForRoot, noHelper}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const WebEngineStartup::Plan plan = WebEngineStartup::plan(c.facts);
        EXPECT_EQ(plan.canStart, c.expected.canStart);
        EXPECT_EQ(plan.sandbox, c.expected.sandbox);
        EXPECT_EQ(plan.reason, c.expected.reason);
    }
}

} // namespace
} // namespace kelvara
