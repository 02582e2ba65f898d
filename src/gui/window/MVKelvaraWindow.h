#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

namespace kelvara {

// A library's window.
//
// Supplemental targets: every view or view controller that answers menu and
// toolbar commands (the main views, the sidebar, the document list) adds
// itself while its view is visible and removes itself when it disappears.
// They are held weakly: one destroyed without removing itself is simply no
// longer there. A target is a QObject that also derives from CommandTarget.
//
// Main thread only.
class MVKelvaraWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MVKelvaraWindow(QWidget *parent = nullptr);
    ~MVKelvaraWindow() override;

    // Adding a target twice keeps one entry.
    void addSupplementalTarget(QObject *target);
    void removeSupplementalTarget(QObject *target);
    // The live targets, in the order they were added.
    QList<QObject *> supplementalTargets() const;
    // The first live target that answers `selector` and whose view (the
    // target itself when it is a widget, else the view of its view
    // controller) is in a shown window; none when there is no such target.
    QObject *supplementalTargetForCommand(const QString &selector) const;

private:
    QList<QPointer<QObject>> m_supplementalTargets;
};

} // namespace kelvara
