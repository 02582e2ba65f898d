/*
 * Connects input controls to the library's records in both directions. Each bind function links a
 * control's user signal to an edit of the record and registers a closure that shows the stored
 * value; typed text is the exception, and its caller registers the closure. Edits of the settings
 * record pass through editSettings(), which makes them undoable. A LibraryRecordWatch reports
 * changed records and queues refresh(), which runs the registered closures, so a control's own
 * edit comes back to it by the same path as a change from elsewhere.
 */
#include "gui/settings/library/LibrarySettingsForm.h"

#include "core/documents/UserEdit.h"
#include "core/library/Library.h"
#include "core/model/Context.h"
#include "core/model/LocalSchema.h"
#include "core/model/SettingsSchema.h"
#include "gui/settings/library/LibraryRecordWatch.h"
#include "gui/settings/library/TypedEditCommit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace kelvara {

LibrarySettingsForm::LibrarySettingsForm(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent), m_library(library)
{
    // Queued: the form redraws after the event, outside the context's
    // change processing, and reads the records afresh.
    m_watch = new LibraryRecordWatch(
        library, {QStringLiteral("SettingsSchema"), QStringLiteral("LocalSchema"), QStringLiteral("TagSchema")},
        [this] { QMetaObject::invokeMethod(this, &LibrarySettingsForm::refresh, Qt::QueuedConnection); }, this);
}

// As a child object the watch would otherwise live until the QWidget base is destroyed, when
// m_shows is already gone.
LibrarySettingsForm::~LibrarySettingsForm()
{
    delete m_watch; // no redraw is asked for while the form is taken apart
}

// Looks the record up afresh on each call instead of keeping a pointer, so callers should not
// store the result either. It is null once the library or its main context is gone.
SettingsSchema *LibrarySettingsForm::settings() const
{
    const std::shared_ptr<Library> owner = library();
    return owner && owner->moc() ? owner->settingsShare() : nullptr;
}

LocalSchema *LibrarySettingsForm::locals() const
{
    const std::shared_ptr<Library> owner = library();
    return owner && owner->moc() ? owner->settingsLocal() : nullptr;
}

// Without a settings record the controls keep what they last showed. Otherwise the closures run in
// the order they were registered.
void LibrarySettingsForm::refresh()
{
    const SettingsSchema *shown = settings();
    if (!shown)
        return;
    for (const auto &show : std::as_const(m_shows))
        show(*shown);
}

bool LibrarySettingsForm::editSettings(const QString &actionName, const std::function<void(SettingsSchema &)> &change)
{
    const std::shared_ptr<Library> owner = library();
    const std::shared_ptr<Context> moc = owner ? owner->moc() : nullptr;
    SettingsSchema *record = settings();
    // A library that is closing is refused as well, although its record may still exist. The
    // checks come before performUserEdit(), so a refused change starts no edit.
    if (!moc || !record || owner->isClosing())
        return false;
    performUserEdit(*moc, actionName, [&] { change(*record); });
    return true;
}

void LibrarySettingsForm::onRefresh(std::function<void(const SettingsSchema &)> show)
{
    m_shows.append(std::move(show));
}

QCheckBox *LibrarySettingsForm::bindSwitch(const QString &actionName, bool (SettingsSchema::*get)() const,
                                           void (SettingsSchema::*set)(const bool &))
{
    auto *toggle = new QCheckBox;
    // clicked is not emitted by setChecked(), so the refresh closure below cannot start another
    // edit; toggled would be emitted there.
    connect(toggle, &QCheckBox::clicked, this, [this, actionName, set](bool on) {
        editSettings(actionName, [&](SettingsSchema &record) { (record.*set)(on); });
    });
    onRefresh([toggle, get](const SettingsSchema &record) { toggle->setChecked((record.*get)()); });
    return toggle;
}

QComboBox *LibrarySettingsForm::bindMenu(const QString &actionName, const QList<std::pair<QString, QVariant>> &choices,
                                         std::function<QVariant(const SettingsSchema &)> read,
                                         std::function<void(SettingsSchema &, const QVariant &)> write)
{
    auto *menu = new QComboBox;
    for (const auto &[title, value] : choices)
        menu->addItem(title, value);
    // activated also fires when the user picks the entry already selected, so `write` can be
    // called with an unchanged value.
    connect(menu, &QComboBox::activated, this, [this, menu, actionName, write](int index) {
        const QVariant value = menu->itemData(index);
        editSettings(actionName, [&](SettingsSchema &record) { write(record, value); });
    });
    onRefresh([menu, read](const SettingsSchema &record) { menu->setCurrentIndex(menu->findData(read(record))); });
    return menu;
}

void LibrarySettingsForm::bindTypedText(QLineEdit *field, const QString &actionName,
                                        std::function<void(const QString &)> write)
{
    // The library is locked when the edit is committed, not when the field is bound. `write`
    // receives just the text and has to find its own record, which lets it store outside the
    // settings record.
    TypedEditCommit::forLineEdit(field, [this, actionName, write = std::move(write)](const QString &text) {
        editTypedValue(library(), actionName, [&] { write(text); });
    });
}

SegmentedChoice *LibrarySettingsForm::bindSegments(const QString &actionName,
                                                   const QList<std::pair<QString, QVariant>> &choices,
                                                   std::function<QVariant(const SettingsSchema &)> read,
                                                   std::function<void(SettingsSchema &, const QVariant &)> write)
{
    auto *segments = new SegmentedChoice(choices);
    connect(segments, &SegmentedChoice::choiceClicked, this, [this, actionName, write](const QVariant &value) {
        editSettings(actionName, [&](SettingsSchema &record) { write(record, value); });
    });
    onRefresh([segments, read](const SettingsSchema &record) { segments->setCurrent(read(record)); });
    return segments;
}

// A button's group id is also its position in m_values and m_buttons, so both lists must grow
// together. The id is taken before appending: the third choice gets id 2.
SegmentedChoice::SegmentedChoice(const QList<std::pair<QString, QVariant>> &choices, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const auto &[title, value] : choices) {
        auto *button = new QPushButton(title, this);
        button->setCheckable(true);
        // Inside a dialog, an auto-default button could be pressed by the Return key and change
        // the setting.
        button->setAutoDefault(false);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 10px; }"
                                             "QPushButton:checked { background: palette(highlight);"
                                             " color: palette(highlighted-text); border: none; }"));
        const int index = int(m_values.size());
        group->addButton(button, index);
        layout->addWidget(button);
        m_values.append(value);
        m_buttons.append(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int index) { Q_EMIT choiceClicked(m_values.value(index)); });
}

// Selects the first button whose value is equal. With choices 0 and 1, a value of 5 is not found,
// so both buttons end up unchecked and current() returns an invalid QVariant. Neither path emits
// choiceClicked(), because idClicked does not react to setChecked().
void SegmentedChoice::setCurrent(const QVariant &value)
{
    const qsizetype index = m_values.indexOf(value);
    if (index >= 0) {
        m_buttons.at(index)->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked: lift it to show none.
    for (QPushButton *button : std::as_const(m_buttons)) {
        button->group()->setExclusive(false);
        button->setChecked(false);
        button->group()->setExclusive(true);
    }
}

QVariant SegmentedChoice::current() const
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons.at(i)->isChecked())
            return m_values.at(i);
    }
    return {};
}

void SegmentedChoice::clickSegment(int index)
{
    // value() gives null for an index out of range, so such a call does nothing. click() goes
    // through the button group and so emits choiceClicked(), unlike setCurrent().
    if (QPushButton *button = m_buttons.value(index))
        button->click();
}

} // namespace kelvara
