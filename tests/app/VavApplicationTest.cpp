/*
 * Sends events to an object that throws from its handler and checks that the exception stops in
 * the application. Each exception has to leave a warning in the log and a report file in the
 * outbox of the VavManager's client, so that client is configured and running before the first
 * event goes out.
 */
#include "app/VavApplication.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/support/VavManager.h"

#include "support/LogRecorder.h"

#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvara {
namespace {

// Throws out of every event it is sent; out of drawing with another text.
class Thrower : public QObject
{
public:
    bool event(QEvent *event) override
    {
        // The two texts let the checks tell which event a warning or report came from.
        throw std::runtime_error(event->type() == QEvent::UpdateRequest ? "drawn badly" : "boom");
    }
};

TEST(VavApplication, AnExceptionOutOfAnEventHandlerIsReportedAndTheProgramGoesOn)
{
    // The test needs its executable to have created a VavApplication; with another application
    // class the cast gives null and the test ends here.
    auto *application = qobject_cast<VavApplication *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    VavManager &manager = VavManager::sharedManager();
    manager.configure(QStringLiteral("https://key@reports.example/2"), QString(), {});
    ASSERT_TRUE(manager.client().isRunning());
    test::LogRecorder log;

    Thrower thrower;
    QEvent event(QEvent::User);
    // False means that the event was not handled. Getting a result at all shows that the exception
    // did not pass through sendEvent().
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
    QEvent drawing(QEvent::UpdateRequest);
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &drawing));

    EXPECT_EQ(log.warnings(),
              (QStringList{QStringLiteral("Uncaught exception: std::runtime_error: boom"),
                           QStringLiteral("Uncaught exception while drawing: std::runtime_error: drawn badly")}));
    QStringList reported;
    for (const QString &path : manager.client().outbox().reportFiles()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject exception =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("exception")).toObject();
        EXPECT_EQ(exception.value(QStringLiteral("type")).toString(), QStringLiteral("std::runtime_error"));
        reported.append(exception.value(QStringLiteral("value")).toString());
    }
    // Sorted because the order of the report files is not part of the check. The outbox must hold
    // exactly these two reports.
    reported.sort();
    EXPECT_EQ(reported, (QStringList{QStringLiteral("boom"), QStringLiteral("drawn badly")}));
}

} // namespace
} // namespace kelvara
