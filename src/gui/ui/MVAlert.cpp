/*
 * Builds a message box whose answer is the clicked button's position in m_buttons, the list
 * addButtonWithTitle() fills. Each way of showing it sets parent and modality first, then either
 * blocks in exec() or connects a handler to finished(); both read the result through response().
 * Extra content is fitted into the grid layout QMessageBox makes for itself, so it is placed when
 * set and checked again at each show.
 */
#include "gui/ui/MVAlert.h"

#include "core/foundation/text/Localization.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace kelvara {

namespace {

QString cancelKey() { return QStringLiteral("Cancel"); }

} // namespace

MVAlert::MVAlert(QWidget *parent) : QMessageBox(parent) {}

std::unique_ptr<MVAlert> MVAlert::alertWithTitle(const QString &title, const QString &informativeText,
                                                 bool hasCancel)
{
    auto alert = std::make_unique<MVAlert>();
    if (!title.isEmpty())
        alert->setText(title);
    if (!informativeText.isEmpty())
        alert->setInformativeText(informativeText);
    const Localization &localization = Localization::shared();
    // The order fixes the answers: OK is added first and gives 1000, Cancel gives 1001.
    alert->addButtonWithTitle(localization.localizedString(QStringLiteral("OK")));
    if (hasCancel)
        alert->addButtonWithTitle(localization.localizedString(cancelKey()));
    return alert;
}

QPushButton *MVAlert::addButtonWithTitle(const QString &title)
{
    const bool isCancel = title == cancelKey() || title == Localization::shared().localizedString(cancelKey());
    // Being first outweighs the title: "OK", "Cancel", "Help" become AcceptRole, RejectRole and
    // ActionRole, but a lone "Cancel" gets AcceptRole and is both default and escape button.
    const ButtonRole role = m_buttons.isEmpty() ? AcceptRole : isCancel ? RejectRole : ActionRole;
    QPushButton *button = addButton(title, role);
    if (m_buttons.isEmpty())
        setDefaultButton(button);
    if (isCancel)
        setEscapeButton(button);
    // Appended last, because the checks above take an empty list as the sign of the first button.
    m_buttons.append(button);
    return button;
}

void MVAlert::setViewController(QWidget *controller)
{
    if (controller == m_viewController)
        return;
    if (m_viewController)
        m_viewController->hide();
    m_viewController = controller;
    if (controller) {
        // setParent() hides the widget; placeViewController() shows it again once it has its cell.
        controller->setParent(this);
        placeViewController();
    }
}

void MVAlert::placeViewController()
{
    auto *grid = qobject_cast<QGridLayout *>(layout());
    auto *buttonBox = findChild<QDialogButtonBox *>();
    // Finding the controller already in the grid ends the call, so repeated calls do not push the
    // buttons further down.
    if (!m_viewController || !grid || !buttonBox || grid->indexOf(m_viewController) >= 0)
        return;

    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    const int buttonIndex = grid->indexOf(buttonBox);
    if (buttonIndex < 0)
        return;
    grid->getItemPosition(buttonIndex, &row, &column, &rowSpan, &columnSpan);

    // Aligned with the message text.
    int textColumn = 0;
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        int labelRow = 0, labelRowSpan = 0, labelColumnSpan = 0;
        const int labelIndex = grid->indexOf(label);
        if (labelIndex >= 0)
            grid->getItemPosition(labelIndex, &labelRow, &textColumn, &labelRowSpan, &labelColumnSpan);
    }

    // The controller takes over the button box's row. With the buttons in row 2, the text in
    // column 2 and 3 columns, it gets row 2, column 2, span 1, and the buttons move to row 3
    // across columns 0 to 2.
    grid->removeWidget(buttonBox);
    grid->addWidget(m_viewController, row, textColumn, 1, grid->columnCount() - textColumn);
    grid->addWidget(buttonBox, row + 1, 0, 1, grid->columnCount());
    m_viewController->show();
}

void MVAlert::showEvent(QShowEvent *event)
{
    // Done before the base class handles the show, so the controller is already in the layout by
    // then.
    placeViewController();
    QMessageBox::showEvent(event);
}

int MVAlert::response() const
{
    // No clicked button, or one not added through addButtonWithTitle(), is not found and answers
    // 0. Escape on an alert with OK and Cancel counts as a click on Cancel, so it answers 1001,
    // not 0.
    const qsizetype index = m_buttons.indexOf(qobject_cast<QPushButton *>(clickedButton()));
    return index < 0 ? kAlertResponseCancel : kAlertFirstButtonReturn + int(index);
}

int MVAlert::runModalSheetForWindow(QWidget *window)
{
    // Parented to the window only while it runs, so that whoever owns the
    // alert keeps owning it.
    QWidget *const previousParent = parentWidget();
    if (window) {
        // The flags are passed along because setParent() with a parent alone would turn the dialog
        // into a child embedded in the window.
        setParent(window->window(), windowFlags());
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    // The result of exec() is not used, as it is an opaque value for custom buttons.
    exec();
    if (window)
        setParent(previousParent, windowFlags());
    return response();
}

void MVAlert::beginSheetModalForWindow(QWidget *window, std::function<void(int response)> completionHandler)
{
    if (window)
        setParent(window->window(), windowFlags());
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The handler is moved into the connection, so it outlives this call, which returns before the
    // user answers.
    connect(this, &QDialog::finished, this, [this, completionHandler = std::move(completionHandler)] {
        if (completionHandler)
            completionHandler(response());
    });
    show();
}

void MVAlert::beginModeless(QWidget *window, std::function<void(int response)> completionHandler)
{
    if (window)
        setParent(window->window(), windowFlags());
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QDialog::finished, this, [this, completionHandler = std::move(completionHandler)] {
        if (completionHandler)
            completionHandler(response());
    });
    // A parentless alert has no one else to take it along at the end.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { delete this; });
    show();
}

int MVAlert::runModalSheet()
{
    // The active window may be a dialog; only the fallback search insists on a main window.
    QWidget *mainWindow = QApplication::activeWindow();
    if (!mainWindow) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *candidate : windows) {
            if (qobject_cast<QMainWindow *>(candidate) && candidate->isVisible()) {
                mainWindow = candidate;
                break;
            }
        }
    }
    return runModalSheetForWindow(mainWindow);
}

} // namespace kelvara
