#pragma once

// Ending the application's modal alerts from a test: the alert runs its
// own modal loop, and a timer on that loop notes what it shows and ends it.

#include "gui/ui/MVAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace kelvara::test {

// What an alert showed while it ran.
struct ShownAlert
{
    QString text;
    QString informativeText;
    QStringList buttonTitles;
    bool madeOnMainThread = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Ends the next alert that runs modally: polls the main thread's event loop
// (the alert's own modal loop, once it runs) until an MVAlert is the active
// modal widget, notes what it shows and hands it to `end`.
class NextAlertEnder
{
public:
    explicit NextAlertEnder(std::function<void(MVAlert &)> end)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, end = std::move(end)] {
            auto *alert = qobject_cast<MVAlert *>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible())
                return;
            m_poll.stop();
            ShownAlert seen{alert->text(), alert->informativeText(), {}, alert->thread() == qApp->thread(),
                            alert->icon()};
            for (const QAbstractButton *button : alert->buttons())
                seen.buttonTitles.append(button->text());
            shown = seen;
            end(*alert);
        });
        m_poll.start(0);
    }

    std::optional<ShownAlert> shown;

private:
    QTimer m_poll;
};

// Ends an alert with the button of that title.
inline std::function<void(MVAlert &)> clickButton(const QString &title)
{
    return [title](MVAlert &alert) {
        for (QAbstractButton *button : alert.buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button titled " << title.toStdString();
        alert.reject();
    };
}

// Ends an alert with a key press.
inline std::function<void(MVAlert &)> pressKey(Qt::Key key)
{
    return [key](MVAlert &alert) { QTest::keyClick(&alert, key); };
}

} // namespace kelvara::test
