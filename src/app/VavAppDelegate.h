#pragma once

#include "core/foundation/threading/MxThreadSafe.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kelvara {

class VavManager;

// The base of the application delegate: it starts crash reporting with the
// settings the application supplies, and carries the actions every
// application of this family has (the log file, the test lines of the
// crash reporter, the support context).
//
// The application must supply the reporting service's DSN and the project's
// address (pure virtual: a build without them does not compile).
//
// Main thread only, except supportContext(), which any thread may read.
class VavAppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit VavAppDelegate(QObject *parent = nullptr);

    // Configures `manager` with the DSN, project address and tags below.
    // The subclass calls it from its initialiser, right after it registered
    // its defaults (a base constructor cannot reach the overrides).
    void startCrashReporting(VavManager &manager) const;

    virtual QString crashReporterDSN() const = 0;
    virtual QString crashReporterURL() const = 0;
    virtual QMap<QString, QString> crashReporterTags() const { return {}; }

    // What the support form starts from (the support road sets it).
    QVariantMap supportContext() const;
    void setSupportContext(const QVariantMap &context);

    // `doOpenLogFile:`: copies the share program's log files that are
    // missing into the log folder, then shows the current log file in the
    // file manager.
    void doOpenLogFile() const;
    // `doError:`: logs "This is a test error: <uuid>" at error level.
    void doError() const;
    // `doCrash:`: logs the three test lines of the crash reporter.
    void doCrash() const;

private:
    MxThreadSafe<QVariantMap> m_supportContext{QVariantMap()};
};

} // namespace kelvara
