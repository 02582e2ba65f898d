/*
 * Shows a small dialog with a progress bar and a Cancel button; cancelling only signals and hides,
 * so whoever made the window stops the work and deletes it.
 */
#include "gui/exporter/PrintBusyWindow.h"

#include "core/foundation/text/Localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

PrintBusyWindow::PrintBusyWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(localize(QStringLiteral("Preparing…")));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(localize(QStringLiteral("Preparing…")), this));
    m_indicator = new QProgressBar(this);
    // The range 0 to 0 makes Qt show a moving busy bar until setProgress() brings a real total.
    m_indicator->setRange(0, 0);
    m_indicator->setMinimumWidth(240);
    layout->addWidget(m_indicator);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        Q_EMIT cancelOperation();
        hide();
    });
}

void PrintBusyWindow::setProgress(int done, int total)
{
    m_indicator->setRange(0, total);
    m_indicator->setValue(done);
}

} // namespace kelvara
