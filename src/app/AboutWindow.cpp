#include "app/AboutWindow.h"

#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/environment/AppWebsite.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kelvara {
namespace {

constexpr int kWindowSize = 400;
constexpr int kIconSize = 64;

QString textOrUnknown(const QVariantMap &info, const char *key)
{
    // A missing key yields an invalid QVariant, which fails the type check just as a number would:
    // an integer 42 shows as "Unknown", not "42". An empty string passes and is returned as it is.
    const QVariant value = info.value(QLatin1String(key));
    if (value.metaType().id() != QMetaType::QString)
        return QStringLiteral("Unknown");
    return value.toString();
}

QPushButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"));
    return button;
}

} // namespace

AboutWindow *AboutWindow::showAboutWindow()
{
    // QPointer turns null when the dialog is destroyed, so a later call builds a new one instead
    // of using a dangling pointer.
    static QPointer<AboutWindow> window;
    if (!window) {
        window = new AboutWindow;
        // Gone before the application object is.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
    }
    // Runs on every call, so a dialog the user has dragged away returns to the centre.
    window->centreOnScreen();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// With "1.4" and "87" this gives "Version 1.4 (87)". Passing both values to one arg() call keeps a
// "%2" inside the first from being replaced.
QString AboutWindow::versionLabel(const QVariantMap &bundleInfo)
{
    return QStringLiteral("Version %1 (%2)")
        .arg(textOrUnknown(bundleInfo, "CFBundleShortVersionString"), textOrUnknown(bundleInfo, "CFBundleVersion"));
}

// The same values give "Version 1.4+87" here.
QString AboutWindow::versionCopyText(const QVariantMap &bundleInfo)
{
    return QStringLiteral("Version %1+%2")
        .arg(textOrUnknown(bundleInfo, "CFBundleShortVersionString"), textOrUnknown(bundleInfo, "CFBundleVersion"));
}

AboutWindow::AboutWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About"));
    // CustomizeWindowHint turns off the default title bar hints, leaving just the title and close
    // button requested here.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(kWindowSize, kWindowSize);

    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/app/kelvara.svg")).pixmap(kIconSize, kIconSize));
    icon->setFixedSize(kIconSize, kIconSize);

    auto *name = new QLabel(lc(QStringLiteral("Kelvara")), this);
    QFont titleFont = name->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    name->setFont(titleFont);
    name->setContentsMargins(0, 0, 0, 4);

    m_versionButton = new QPushButton(versionLabel(mainBundleInfo()), this);
    m_versionButton->setFlat(true);
    QFont semibold = m_versionButton->font();
    semibold.setWeight(QFont::DemiBold);
    m_versionButton->setFont(semibold);
    connect(m_versionButton, &QPushButton::clicked, this, &AboutWindow::copyVersion);

    auto *copyright = new QLabel(lc(QStringLiteral("about.copyright")), this);
    copyright->setWordWrap(true);
    copyright->setAlignment(Qt::AlignCenter);

    m_privacyButton = linkButton(lc(QStringLiteral("Privacy Policy")), this);
    m_termsButton = linkButton(lc(QStringLiteral("Terms of Service")), this);
    connect(m_privacyButton, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(appWebsiteURL(QStringLiteral("/privacy?ref=app"))); });
    connect(m_termsButton, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(appWebsiteURL(QStringLiteral("/license?ref=app"))); });
    auto *links = new QHBoxLayout;
    links->setContentsMargins(8, 8, 8, 8);
    links->addStretch();
    links->addWidget(m_privacyButton);
    links->addWidget(new QLabel(QStringLiteral(" | "), this));
    links->addWidget(m_termsButton);
    links->addStretch();

    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(8);
    // This stretch and the one at the end share the spare height, which keeps the content
    // vertically centred.
    stack->addStretch();
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addWidget(name, 0, Qt::AlignHCenter);
    stack->addWidget(m_versionButton, 0, Qt::AlignHCenter);
    stack->addWidget(copyright);
    stack->addLayout(links);
    stack->addStretch();
}

void AboutWindow::copyVersion()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(versionCopyText(mainBundleInfo()));
}

void AboutWindow::centreOnScreen()
{
    // Without a primary screen the dialog keeps its current position.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area leaves out space such as taskbars. For an area of 1920 by 1040 at the
    // origin and a 400 by 400 frame, the centre is (959, 519) and the top left becomes (760, 320).
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace kelvara
