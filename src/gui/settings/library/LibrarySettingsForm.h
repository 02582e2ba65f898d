#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace kelvara {

class Context;
class Library;
class LibraryRecordWatch;
class LocalSchema;
class SegmentedChoice;
class SettingsSchema;

// A form (or section of one) of the library settings screen, bound straight
// to the library's shared settings record and this device's local record in
// the main context. Every change the user makes is written into the record
// at once (a typed text once its editing ends, TypedEditCommit), as one
// undoable edit of the library window (performUserEdit());
// the form never saves (the library saves its context like any edit, and
// the integer settings that save themselves do so in core). The form shows
// the records' values again whenever a settings, local or tag record of the
// main context changes, by this form, another screen or a sync round (also
// one that wrote its records straight to the store).
//
// Controls report the user's changes only (clicked, activated, textEdited),
// so showing a value never writes it back. The library is held weakly;
// without it the form shows what it last showed and writes nothing.
//
// Main thread only.
class LibrarySettingsForm : public QWidget
{
    Q_OBJECT

public:
    explicit LibrarySettingsForm(std::shared_ptr<Library> library, QWidget *parent = nullptr);
    ~LibrarySettingsForm() override;

    // Shows the records' current values in every bound control.
    void refresh();

protected:
    std::shared_ptr<Library> library() const { return m_library.lock(); }
    SettingsSchema *settings() const;
    LocalSchema *locals() const;

    // Runs `change` on the record as one undoable edit named `actionName`.
    // False when there is no library or record.
    bool editSettings(const QString &actionName, const std::function<void(SettingsSchema &)> &change);

    // Called by refresh() with the shared settings record (when there is one).
    void onRefresh(std::function<void(const SettingsSchema &)> show);

    // A switch over a Boolean of the settings record.
    QCheckBox *bindSwitch(const QString &actionName, bool (SettingsSchema::*get)() const,
                          void (SettingsSchema::*set)(const bool &));
    // A pop-up menu of `choices` (localised title, stored value); `read` gives
    // the value to select (a value no choice has selects none).
    QComboBox *bindMenu(const QString &actionName, const QList<std::pair<QString, QVariant>> &choices,
                        std::function<QVariant(const SettingsSchema &)> read,
                        std::function<void(SettingsSchema &, const QVariant &)> write);
    // Writes what the user types into `field` once the editing ends
    // (TypedEditCommit), as one undoable edit named `actionName` in which
    // `write` stores the typed text. A redraw leaves the field alone while
    // it holds text not written yet.
    void bindTypedText(QLineEdit *field, const QString &actionName, std::function<void(const QString &)> write);
    // A segmented control of `choices`, bound like bindMenu().
    SegmentedChoice *bindSegments(const QString &actionName, const QList<std::pair<QString, QVariant>> &choices,
                                  std::function<QVariant(const SettingsSchema &)> read,
                                  std::function<void(SettingsSchema &, const QVariant &)> write);

private:
    std::weak_ptr<Library> m_library;
    QList<std::function<void(const SettingsSchema &)>> m_shows;
    LibraryRecordWatch *m_watch = nullptr; // a child; ended first
};

// A row of buttons of which one is selected, for a few choices side by side.
// choiceClicked() reports the user's clicks only; setCurrent() selects the
// button of a value (none for an unknown value).
class SegmentedChoice : public QWidget
{
    Q_OBJECT

public:
    SegmentedChoice(const QList<std::pair<QString, QVariant>> &choices, QWidget *parent = nullptr);

    void setCurrent(const QVariant &value);
    // The selected value; invalid when none is selected.
    QVariant current() const;
    // Clicks the segment at `index`, as the user would.
    void clickSegment(int index);
    int count() const { return int(m_values.size()); }

Q_SIGNALS:
    void choiceClicked(const QVariant &value);

private:
    QList<QVariant> m_values;
    QList<QPushButton *> m_buttons;
};

} // namespace kelvara
