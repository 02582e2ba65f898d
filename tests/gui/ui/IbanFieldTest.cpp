/*
 * Checks that the two IBAN entry widgets hold on to the keyboard focus while their text is neither
 * empty nor an IBAN the check accepts, and let it go otherwise. A small form sets the field under
 * test beside a plain line edit, and the tests type or set a text, ask the focus to move and look
 * where it ends up. The last test works without a form: it replaces the shared services to see
 * which text reaches the check when a field has none of its own.
 */
#include "core/foundation/types/ValueTransformerServices.h"
#include "gui/ui/IbanCheck.h"
#include "gui/ui/MVIBANComboBox.h"
#include "gui/ui/MVIBANTextField.h"
#include "gui/ui/ViewOperations.h"
#include "support/Waiting.h"
#include "WidgetTesting.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::processEventsUntil;

// The IBAN check is the payments area's; the fields only ask it. This one
// knows a single valid IBAN.
const QString kValid = u"DE89370400440532013000"_s;
// Spaces are dropped but case counts, so the grouped form matches while a lower-case one does not.
bool knownIban(const QString &text)
{
    return QString(text).remove(u' ') == kValid;
}

template<typename Field>
struct IbanForm
{
    IbanForm()
    {
        auto *layout = new QVBoxLayout(&window);
        field = new Field;
        field->setOwnIbanCheck(knownIban);
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
    }

    // Drains the posted events before looking, so that a field which takes the focus back a moment
    // later is not mistaken for one that let it go. It then waits until one of the two has the
    // focus and answers true if that is the other edit.
    bool tryToLeave(Qt::FocusReason reason)
    {
        other->setFocus(reason);
        test::processPostedEvents();
        return processEventsUntil([&] { return other->hasFocus() || field->hasFocus(); }) && other->hasFocus();
    }

    QWidget window;
    Field *field = nullptr;
    QLineEdit *other = nullptr;
};

TEST(MVIBANTextField, AnInvalidIbanCannotBeLeftAnEmptyOneCan)
{
    IbanForm<MVIBANTextField> form;
    ASSERT_TRUE(test::showActive(form.window));
    QSignalSpy finished(form.field, &QLineEdit::editingFinished);
    form.field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(form.field, u"DE89 3704 0044"_s);

    QTest::keyClick(form.field, Qt::Key_Tab);
    EXPECT_TRUE(form.field->hasFocus());
    QTest::keyClick(form.field, Qt::Key_Return);
    EXPECT_FALSE(form.tryToLeave(Qt::MouseFocusReason));
    EXPECT_EQ(finished.count(), 0);

    // Completes the text to DE89 3704 0044 0532 0130 00, which is kValid once the spaces are gone.
    QTest::keyClicks(form.field, u" 0532 0130 00"_s);
    QTest::keyClick(form.field, Qt::Key_Tab);
    EXPECT_TRUE(form.other->hasFocus());
    EXPECT_EQ(finished.count(), 1);

    form.field->setFocus(Qt::TabFocusReason);
    form.field->clear();
    QTest::keyClicks(form.field, u"XX"_s);
    EXPECT_FALSE(form.tryToLeave(Qt::TabFocusReason));
    form.field->clear();
    EXPECT_TRUE(form.tryToLeave(Qt::MouseFocusReason));
}

TEST(MVIBANTextField, ThePlaceholderOfTheStartOfEditingComesBack)
{
    IbanForm<MVIBANTextField> form;
    form.field->setPlaceholderText(u"IBAN"_s);
    ASSERT_TRUE(test::showActive(form.window));
    form.field->setFocus(Qt::TabFocusReason);
    // The focus must have arrived before the placeholder is changed, since IBAN is what the start
    // of editing has to find.
    ASSERT_TRUE(processEventsUntil([&] { return form.field->hasFocus(); }));

    setDynamicPlaceholderString(form.field, u"DE12 5001 0517 0648 4898 90"_s); // the contact's, shown meanwhile
    EXPECT_EQ(form.field->placeholderText(), u"DE12 5001 0517 0648 4898 90"_s);
    EXPECT_TRUE(form.tryToLeave(Qt::TabFocusReason));
    EXPECT_EQ(form.field->placeholderText(), u"IBAN"_s);
}

TEST(MVIBANComboBox, KeepsTheFocusWhileTheTextIsNoIban)
{
    IbanForm<MVIBANComboBox> form;
    form.field->addItem(kValid);
    form.field->setCurrentText(QString());
    form.field->lineEdit()->setPlaceholderText(u"IBAN"_s);
    ASSERT_TRUE(test::showActive(form.window));
    form.field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return form.field->hasFocus(); }));
    form.field->lineEdit()->setPlaceholderText(u"from the contact"_s);
    QTest::keyClicks(form.field, u"DE00"_s);

    QTest::keyClick(form.field, Qt::Key_Tab);
    EXPECT_TRUE(form.field->hasFocus());
    EXPECT_FALSE(form.tryToLeave(Qt::MouseFocusReason));

    form.field->setCurrentIndex(0);
    EXPECT_TRUE(form.tryToLeave(Qt::MouseFocusReason));
    EXPECT_EQ(form.field->lineEdit()->placeholderText(), u"IBAN"_s);
}

TEST(IbanCheck, FieldsWithoutACheckOfTheirOwnAskTheApplicationsCheckWithTheNormalisedText)
{
    EXPECT_TRUE(isAcceptableIbanText(QString(), knownIban));
    EXPECT_TRUE(isAcceptableIbanText(kValid, knownIban));
    EXPECT_FALSE(isAcceptableIbanText(u"DE00"_s, knownIban));

    MVIBANTextField field;
    // The services are shared by the whole process, so they are kept here and put back at the end;
    // the check installed below also refers to a local list.
    const auto saved = ValueTransformerServices::shared();
    auto services = std::make_shared<ValueTransformerServices>();
    QStringList asked;
    services->isValidIBAN = [&asked](const QString &iban) {
        asked.append(iban);
        // Compares without removing spaces or raising case, so the grouped lower-case text passes
        // only if the field normalised it first.
        return iban == kValid;
    };
    ValueTransformerServices::setShared(services);
    EXPECT_FALSE(field.isValidObject(u"DE00"_s));
    EXPECT_TRUE(field.isValidObject(u"de89 3704 0044 0532 0130 00"_s));
    EXPECT_EQ(asked, (QStringList{u"DE00"_s, kValid}));

    ValueTransformerServices::setShared(std::make_shared<ValueTransformerServices>());
    EXPECT_TRUE(field.isValidObject(u"DE00"_s)); // no check installed: nothing locks the user in
    ValueTransformerServices::setShared(saved);
}

} // namespace
} // namespace kelvara
