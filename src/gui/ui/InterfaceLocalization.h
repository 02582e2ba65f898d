#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

namespace kelvara {

class Localization;

// Localises the texts of a loaded widget tree in place: every visible text is
// looked up as a key (Localization::localize: the user's table, then
// English; "..." in a translation becomes "…"; a text without translation
// keeps its designed wording). By kind of widget, in this order:
//
//   any other widget   its tool tip; then every subview (child widgets that
//                      are no windows of their own)
//   button             its menu; its text, unless it is a tool button that
//                      shows only its icon; its tool tip
//   group box          its title; its tool tip; every subview
//   table or tree view its actions when they form its context menu; the
//                      title of every column
//   label, line edit   the placeholder (line edit); the tool tip; then the
//                      text: the translation of the object name when it has
//                      one, else the localised text (so the object name can
//                      key a label whose designed text is only a sample);
//                      then the null placeholder of its binding (line edit,
//                      see setNullPlaceholder())
//   combo box          pop-up: its items (its menu) and tool tip, not the
//                      shown text; editable: its placeholder and tool tip
//   spin and date box  its tool tip
//   tab bar            the label of every tab that has one
//   tool bar           every action: its text, icon text and tool tip; the
//                      widget of a widget action
//   menu bar, menu     the title (menu); every action: a submenu is
//                      localised with its action, to any depth; otherwise
//                      the action's text
//
// Every control the keyboard reaches (its focus policy is not NoFocus) that
// has no accessible name yet is named for assistive technology by what it
// shows, localised (nameForAssistiveTechnology() of AccessibleNaming.h): a
// button's text, a line edit's placeholder, else its tool tip (as plain
// text); so an icon-only control is named by its tool tip. A name set by
// hand stays.
//
// An empty text stays empty. Each menu and action is localised once per
// call, however many places show it. Main thread only.
void localizeTree(QWidget *root);
void localizeTree(QWidget *root, const Localization &localization);

// The null placeholder of a field's value binding: the text the field shows
// while its bound value is absent, which leaves the field empty. It is kept
// as designed in the field's dynamic property "nullPlaceholder" (set here,
// or by an interface description) and shown, localised, as the field's
// placeholder text, in place of one the field had. localizeTree() shows it
// again from the designed text, so localising twice changes nothing.
void setNullPlaceholder(QLineEdit *field, const QString &text);
void setNullPlaceholder(QLineEdit *field, const QString &text, const Localization &localization);

// Lets interface files ask for localisation: a widget or menu given the
// dynamic property "localizeName" (any value) is localised with
// localizeTree(). Forms set their texts after their properties, so the
// localisation runs on the next turn of the event loop, once the form is
// complete; each time the property is set it runs once more. The property
// is removed again, so reading it gives nothing.
//
// Watches every object of the application while it lives (an event filter
// on the QCoreApplication). Main thread only.
class LocalizeNameHook : public QObject
{
    Q_OBJECT
public:
    explicit LocalizeNameHook(QObject *parent = nullptr);
    LocalizeNameHook(const Localization &localization, QObject *parent = nullptr);
    ~LocalizeNameHook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Localization &m_localization;
};

} // namespace kelvara
