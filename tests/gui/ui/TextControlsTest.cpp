/*
 * Exercises the text fields, the multi-line editors, the label and the menu as a user would, with
 * key presses and clicks in a shown window. The field tests share one pattern: build a form, give
 * a field the focus, type, move the focus on, then compare the text with what callbacks, signals
 * or responder delegates received. Leaving a field is what ends its editing, so most checks follow
 * a change of focus. The label and menu tests look at click-through and at the replacement of text
 * keys on loading.
 */
#include "core/foundation/types/ValueTransformers.h"
#include "gui/ui/MVButton.h"
#include "gui/ui/MVLabel.h"
#include "gui/ui/MVMenu.h"
#include "gui/ui/MVTextEditorField.h"
#include "gui/ui/MVTextField.h"
#include "gui/ui/MVTextView.h"
#include "gui/ui/MxLazyTextField.h"
#include "gui/ui/ViewTags.h"
#include "support/TestImages.h"
#include "support/Waiting.h"
#include "WidgetTesting.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::processEventsUntil;

// Gives `field` the focus by keyboard, as the user tabbing through a form.
bool focusOn(QWidget *field)
{
    // The tab reason makes a line edit select its whole text, so the next typed key would replace
    // it. Tests that want to append press End first.
    field->setFocus(Qt::TabFocusReason);
    return processEventsUntil([field] { return field->hasFocus(); });
}

// A form of fields stacked in tab order.
struct Form
{
    template<typename... Fields>
    explicit Form(Fields *...fields)
    {
        // Adding a widget to the layout makes `window` its parent and owner, and that also places
        // it in the tab order: the order of the arguments counts, not the order in which the
        // widgets were made.
        auto *layout = new QVBoxLayout(&window);
        (layout->addWidget(fields), ...);
        window.resize(320, 60 * static_cast<int>(sizeof...(fields)));
    }
    QWidget window;
};

TEST(MVTextView, TabLeavesTheViewReturnBreaksTheLineAndTheTagFindsIt)
{
    auto *before = new QLineEdit;
    auto *after = new MVButton(u"Save"_s);
    auto *notes = new MVTextView;
    Form form(before, notes, after);
    notes->setTag(7);
    ASSERT_TRUE(test::showActive(form.window));
    ASSERT_TRUE(focusOn(notes));

    QTest::keyClicks(notes, u"first"_s);
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, u"second"_s);
    EXPECT_EQ(notes->toPlainText(), u"first\nsecond"_s);

    QTest::keyClick(notes, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()); // the button is reached by the keyboard too
    ASSERT_TRUE(focusOn(notes));
    QTest::keyClick(notes, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    // Unchanged, so neither key put a tab character into the text.
    EXPECT_EQ(notes->toPlainText(), u"first\nsecond"_s);

    EXPECT_EQ(viewWithTag(&form.window, 7), notes);
    EXPECT_EQ(viewTag(notes), 7);
    EXPECT_EQ(after->focusPolicy(), Qt::StrongFocus);
}

TEST(MxLazyTextField, CommitsOnceWhenLeftWithAChangedText)
{
    QStringList commits;
    // `commits` is declared before the form, so it outlives the field whose callback writes to it.
    auto *field = new MxLazyTextField(u"Name"_s, [&commits](const QString &text) { commits.append(text); });
    auto *other = new QLineEdit;
    Form form(field, other);
    field->setText(u"Rent"_s);
    ASSERT_TRUE(test::showActive(form.window));
    EXPECT_EQ(field->placeholderText(), u"Name"_s);

    field->setText(u"Changed from outside"_s); // never focused: nothing
    field->setText(u"Rent"_s);
    EXPECT_TRUE(commits.isEmpty());

    // Typed and deleted back to the same text: no commit.
    ASSERT_TRUE(focusOn(field));
    QTest::keyClick(field, Qt::Key_End);
    // Rent becomes Rental and, after two deletions, Rent again: what counts is the text on leaving
    // compared with the text on entering, not whether keys were pressed.
    QTest::keyClicks(field, u"al"_s);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(focusOn(other));
    EXPECT_TRUE(commits.isEmpty());

    // Changed: one commit with the final text, none while typing.
    ASSERT_TRUE(focusOn(field));
    QTest::keyClick(field, Qt::Key_End); // tabbing in selected the whole text
    QTest::keyClicks(field, u" 2024"_s);
    EXPECT_TRUE(commits.isEmpty());
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(commits, QStringList{u"Rent 2024"_s});

    // A new reference at each focus: leaving again unchanged commits nothing.
    ASSERT_TRUE(focusOn(field));
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(commits, QStringList{u"Rent 2024"_s});
}

// Overrides one message of the four; the others fall back on the interface's own bodies, so a
// delegate need take only what it uses.
class OnlyDidResign : public QObject, public TextFieldResponderDelegate
{
public:
    void textFieldDidResignFirstResponder(QWidget *field) override { resigned.append(field); }
    QList<QWidget *> resigned;
};

class AllMessages : public QObject, public TextFieldResponderDelegate
{
public:
    void textFieldWillBecomeFirstResponder(QWidget *) override { messages.append(u"will become"_s); }
    void textFieldDidBecomeFirstResponder(QWidget *) override { messages.append(u"did become"_s); }
    void textFieldWillResignFirstResponder(QWidget *) override { messages.append(u"will resign"_s); }
    void textFieldDidResignFirstResponder(QWidget *) override { messages.append(u"did resign"_s); }
    QStringList messages;
};

TEST(MVTextField, TellsItsResponderDelegateOncePerEndOfEditing)
{
    auto *field = new MVTextField;
    auto *other = new QLineEdit;
    Form form(field, other);
    ASSERT_TRUE(test::showActive(form.window));
    OnlyDidResign onlyDid;
    field->setResponderDelegate(&onlyDid);

    ASSERT_TRUE(focusOn(field));
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(onlyDid.resigned, QList<QWidget *>{field});
    ASSERT_TRUE(focusOn(field));
    // Return ends the editing without moving the focus, and this counts as the second end.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(onlyDid.resigned.size(), 2);

    AllMessages all;
    field->setResponderDelegate(&all);
    ASSERT_TRUE(focusOn(other));
    ASSERT_TRUE(focusOn(field));
    ASSERT_TRUE(focusOn(other));
    // The first pair comes from leaving the field, which still had the focus after Return, the
    // middle pair from entering it and the last from leaving it again. Each "will" comes before
    // its "did".
    EXPECT_EQ(all.messages, (QStringList{u"will resign"_s, u"did resign"_s, u"will become"_s, u"did become"_s,
                                         u"will resign"_s, u"did resign"_s}));
}

TEST(MVTextField, NormalisesItsTextThroughTheBoundTransformerBeforeTheBindingReadsIt)
{
    auto *field = new MVTextField, *plain = new MVTextField;
    auto *other = new QLineEdit;
    Form form(field, plain, other);
    field->setValueTransformer(std::make_shared<VavQualityTransformer>()); // 0 ... 100
    plain->setValueTransformer(std::make_shared<VavStringTransformer>());  // one way: kept as typed
    ASSERT_TRUE(test::showActive(form.window));
    QString seenByBinding;
    // Plays the part of a binding that reads the field on this signal. It must find 100 and not
    // the typed 250 %, so the text has to be rewritten before the slot runs.
    QObject::connect(field, &QLineEdit::editingFinished, field, [&] { seenByBinding = field->text(); });

    ASSERT_TRUE(focusOn(field));
    QTest::keyClicks(field, u"250 %"_s);
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(field->text(), u"100"_s);
    EXPECT_EQ(seenByBinding, u"100"_s);

    ASSERT_TRUE(focusOn(field));
    field->clear();
    QTest::keyClicks(field, u"42.9"_s);
    // Return normalises just as leaving does; 42.9 loses its fraction and is not rounded up to 43.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), u"42"_s);

    ASSERT_TRUE(focusOn(plain));
    QTest::keyClicks(plain, u" as typed "_s);
    ASSERT_TRUE(focusOn(other));
    EXPECT_EQ(plain->text(), u" as typed "_s);
}

TEST(MVTextEditorField, ReturnBreaksTheLineAndTabMovesOn)
{
    auto *field = new MVTextEditorField;
    auto *other = new QLineEdit;
    Form form(field, other);
    ASSERT_TRUE(test::showActive(form.window));
    OnlyDidResign delegate;
    field->setResponderDelegate(&delegate);
    QSignalSpy finished(field, &MVTextEditorField::editingFinished);

    ASSERT_TRUE(focusOn(field));
    QTest::keyClicks(field, u"Street 1"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, u"Town"_s);
    EXPECT_TRUE(field->hasFocus());
    // Return is part of the text here, unlike in MVTextField, so nothing is finished until Tab
    // takes the focus away; then the signal and the delegate each report once.
    EXPECT_EQ(finished.count(), 0);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(field->toPlainText(), u"Street 1\nTown"_s);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(delegate.resigned, QList<QWidget *>{field});
}

TEST(MVLabel, ClicksPassThroughToTheButtonBehind)
{
    QWidget window;
    window.resize(200, 80);
    auto *button = new QPushButton(u"Pay"_s, &window);
    button->setGeometry(10, 10, 180, 60);
    auto *label = new MVLabel(u"Open amount"_s, &window);
    label->setGeometry(20, 20, 160, 40);
    label->setProperty("IBRaised", true);
    EXPECT_TRUE(label->isRaised());
    ASSERT_TRUE(test::showActive(window));
    QSignalSpy clicked(button, &QPushButton::clicked);

    // Sent to the window and not to a widget, so Qt itself picks the receiver. The centre is (99,
    // 39), which lies inside both the label, made later and so on top, and the button behind it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, label->geometry().center());
    EXPECT_EQ(clicked.count(), 1);

    MVLabel plain;
    // Neither a false shadow nor a different key set to true raises the label, and neither leaves
    // a graphics effect on it.
    plain.setValueForUndefinedKey(u"shadow"_s, false);
    plain.setValueForUndefinedKey(u"color"_s, true);
    EXPECT_FALSE(plain.isRaised());
    EXPECT_EQ(plain.graphicsEffect(), nullptr);
}

TEST(MVMenu, LocalisesItsTitleAndItemsWhenLoaded)
{
    MVMenu menu(u"documenttype.default"_s);
    menu.addAction(u"s.categoryNone"_s);
    QMenu *submenu = menu.addMenu(u"s.categoryAutomatic"_s);
    submenu->addAction(u"Cancel"_s);
    submenu->addAction(u"No such key"_s);
    EXPECT_EQ(menu.title(), u"documenttype.default"_s); // made, not yet loaded

    // Titles and item texts serve as keys and are replaced in place, down into the submenu. A text
    // without an entry stays as it is, as the last item shows.
    menu.awakeFromNib();
    EXPECT_EQ(menu.title(), u"Document"_s);
    EXPECT_EQ(menu.actions()[0]->text(), u"None"_s);
    EXPECT_EQ(submenu->title(), u"Automatic"_s);
    EXPECT_EQ(submenu->actions()[0]->text(), u"Cancel"_s);
    EXPECT_EQ(submenu->actions()[1]->text(), u"No such key"_s);
}

} // namespace
} // namespace kelvara
