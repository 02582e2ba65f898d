#include "app/ProblemAlertView.h"

#include "gui/ui/MVAlert.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>

namespace kelvara {
namespace {

// The window the alert belongs above: the active window, else the first
// visible main window; none (or the alert itself) before the launch shows one.
QWidget *programWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *candidate : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(candidate) && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

// A report of the last run comes before the launch shows its windows,
// which would cover it: whenever a main window shows, the alert is raised
// above it. Lives as the alert's child.
class AlertAbove : public QObject
{
public:
    explicit AlertAbove(MVAlert *alert) : QObject(alert), m_alert(alert) { qApp->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMainWindow *>(watched)
            && static_cast<QWidget *>(watched)->isWindow())
            QMetaObject::invokeMethod(m_alert, [alert = m_alert] { alert->raise(); }, Qt::QueuedConnection);
        return false;
    }

private:
    MVAlert *m_alert;
};

} // namespace

void ProblemAlertView::showProblemAlert(const QString &title, const QString &informativeText,
                                        const QStringList &buttons, std::function<void(int chosen)> answered)
{
    auto *alert = new MVAlert;
    alert->setObjectName(QStringLiteral("problemAlert"));
    alert->setIcon(QMessageBox::Critical);
    alert->setText(title);
    alert->setInformativeText(informativeText);
    for (const QString &button : buttons)
        alert->addButtonWithTitle(button);
    if (m_quit) {
        auto *quitKey = new QShortcut(QKeySequence::Quit, alert);
        QObject::connect(quitKey, &QShortcut::activated, alert, m_quit);
    }
    QWidget *window = programWindow();
    alert->beginModeless(window, [answered = std::move(answered)](int response) {
        if (answered)
            answered(response < MVAlert::kAlertFirstButtonReturn ? -1 : response - MVAlert::kAlertFirstButtonReturn);
    });
    if (!window)
        new AlertAbove(alert);
}

} // namespace kelvara
