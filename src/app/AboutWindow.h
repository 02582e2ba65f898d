#pragma once

#include <QDialog>
#include <QVariantMap>

class QPushButton;

namespace kelvara {

// The application's About box: its icon, name, version and build (a click
// copies them), the copyright line and links to the privacy policy and the
// terms of service on the product web site.
//
// One window for the whole run, made by the first showAboutWindow() and
// shown again by the later ones; closing only hides it. It is neither
// resizable nor minimisable, 400 × 400.
//
// Main thread only.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    // `doShowAboutWindow:`: makes the window on first use, centres it, brings
    // it to the front and activates it. Answers the one window.
    static AboutWindow *showAboutWindow();

    // "Version <short version> (<build>)"; a missing value reads "Unknown".
    static QString versionLabel(const QVariantMap &bundleInfo);
    // "Version <short version>+<build>", what the version button copies.
    static QString versionCopyText(const QVariantMap &bundleInfo);

    QPushButton *versionButton() const { return m_versionButton; }
    QPushButton *privacyButton() const { return m_privacyButton; }
    QPushButton *termsButton() const { return m_termsButton; }

private:
    explicit AboutWindow(QWidget *parent = nullptr);
    void copyVersion();
    void centreOnScreen();

    QPushButton *m_versionButton = nullptr;
    QPushButton *m_privacyButton = nullptr;
    QPushButton *m_termsButton = nullptr;
};

} // namespace kelvara
