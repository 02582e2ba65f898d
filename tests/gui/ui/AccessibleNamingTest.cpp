// Names for assistive technology: taken from what a control shows, following
// it, never over a name set by hand, and given to controls shown later.
#include "gui/ui/AccessibleNaming.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Names are given twice, before and after the texts change, to tell a name the function set itself
// from one set by hand.
TEST(AccessibleNaming, ControlsAreNamedByWhatTheyShowAndFollowIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *confirm = new QPushButton(u"Confirm and Next"_s);
    auto *byHand = new QPushButton(u"Pay"_s);
    byHand->setAccessibleName(u"Pay now"_s);
    // The ampersand marks the shortcut key and must not reach the name: "&Date" is read out as
    // "Date".
    auto *caption = new QLabel(u"&Date"_s);
    auto *date = new QLineEdit;
    caption->setBuddy(date);
    auto *contactCaption = new QLabel(u"Contact"_s);
    auto *contact = new QComboBox;
    // An editable combo box has an inner line edit that takes the typing, so that field needs a
    // name as well; without this line lineEdit() would be null.
    contact->setEditable(true);
    contactCaption->setBuddy(contact);
    for (QWidget *control : std::initializer_list<QWidget *>{confirm, byHand, caption, date, contactCaption, contact})
        layout->addWidget(control);
    window.show();
    // The inner field comes before its combo box, so its name has to be found even though the box
    // has none yet.
    for (QWidget *control : std::initializer_list<QWidget *>{confirm, byHand, date, contact->lineEdit(), contact})
        nameForAssistiveTechnology(control);
    confirm->setText(u"Confirm and Paid"_s);
    byHand->setText(u"Pay by SEPA"_s);
    // The second call must replace "Confirm and Next", which the first one set, yet leave "Pay
    // now" alone although that button's text changed too.
    nameForAssistiveTechnology(confirm);
    nameForAssistiveTechnology(byHand);

    const struct {
        const char *what;
        QString actual;
        QString expected;
    } rows[] = {
        {"a button follows its text", confirm->accessibleName(), u"Confirm and Paid"_s},
        {"a name given by hand stays", byHand->accessibleName(), u"Pay now"_s},
        {"a field: the label it is the buddy of", date->accessibleName(), u"Date"_s},
        {"a combo box: its label", contact->accessibleName(), u"Contact"_s},
        {"the combo box's field: the box's name", contact->lineEdit()->accessibleName(), u"Contact"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST(AccessibleNaming, TheHookNamesTheControlsOfItsWindowAsTheyAreShown)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    new AccessibleNameHook(&window);
    window.show();
    auto *later = new QPushButton;
    // The button has no text, so the tool tip is what remains to name it by.
    later->setToolTip(u"Show History"_s);
    layout->addWidget(later);
    later->show();
    QWidget elsewhere;
    // Set up like `later` but in a window without a hook. Its empty name shows that the other one
    // comes from the hook.
    auto *other = new QPushButton(&elsewhere);
    other->setToolTip(u"Show History"_s);
    elsewhere.show();

    EXPECT_EQ(later->accessibleName(), u"Show History"_s);
    EXPECT_EQ(other->accessibleName(), QString()); // another window
}

} // namespace
} // namespace kelvara
