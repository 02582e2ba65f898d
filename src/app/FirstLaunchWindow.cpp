/*
 * Builds a window with one centred column: the icon, a larger title, a wrapped message and a row
 * with two buttons. Everything is set up in the constructor, and afterwards the window only turns
 * button clicks into its two signals. It opens or creates no library and does not close itself, so
 * that is left to whoever connects to the signals.
 */
#include "app/FirstLaunchWindow.h"

#include "core/foundation/text/Localization.h"

#include <QIcon>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

FirstLaunchWindow::FirstLaunchWindow(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fleWindow"));
    setWindowTitle(lc(QStringLiteral("Kelvara")));
    setMinimumSize(480, 320);

    auto *content = new QWidget(this);
    auto *icon = new QLabel(content);
    icon->setPixmap(QIcon(QStringLiteral(":/app/kelvara.svg")).pixmap(96, 96));
    auto *title = new QLabel(lc(QStringLiteral("fle.title")), content);
    QFont titleFont = title->font();
    // Scales the font the label already has, so the title follows the desktop's font size: 10
    // points become 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *message = new QLabel(lc(QStringLiteral("fle.message")), content);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    m_openButton = new QPushButton(lc(QStringLiteral("fle.open")), content);
    m_openButton->setDefault(true);
    connect(m_openButton, &QPushButton::clicked, this, &FirstLaunchWindow::openLibraryRequested);
    m_newButton = new QPushButton(lc(QStringLiteral("fle.new")), content);
    m_newButton->setObjectName(QStringLiteral("fleNewLibrary"));
    connect(m_newButton, &QPushButton::clicked, this, &FirstLaunchWindow::newLibraryRequested);
    // The keyboard goes from Open to New, the reverse of the order in which the row below adds
    // them.
    setTabOrder(m_openButton, m_newButton);
    m_openButton->setFocus(Qt::OtherFocusReason);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(message);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(m_newButton);
    buttons->addWidget(m_openButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    setCentralWidget(content);
}

} // namespace kelvara
