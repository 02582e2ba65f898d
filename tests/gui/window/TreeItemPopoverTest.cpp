#include "gui/window/MVSettingsPopoverView.h"

#include "SidebarFixture.h"
#include "core/foundation/text/Localization.h"
#include "core/model/ContactSchema.h"
#include "core/model/Schema.h"
#include "gui/ui/MVAlert.h"
#include "support/TestImages.h"

#include <QComboBox>
#include <QFocusEvent>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

class TreeItemPopover : public test::SidebarTestBase
{
protected:
    ContactSchema *contact() const { return ContactSchema::mxGetRecord(lib.moc.get(), u"c1"_s); }

    // The user enters the field, types and leaves it.
    static void type(MxLazyTextField *field, const QString &text)
    {
        ASSERT_TRUE(field);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &in);
        field->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
};

TEST_F(TreeItemPopover, AContactsFieldsAreStoredCleanedAndShownAsStored)
{
    QWidget window;
    MVSettingsPopoverView popover(lib.moc, u"c1"_s, &window);
    EXPECT_EQ(popover.width(), 416);
    ASSERT_TRUE(popover.contactTypeView());
    // Without a default kind: off, dimmed, debit shown.
    EXPECT_FALSE(popover.contactTypeView()->checkbox()->isChecked());
    EXPECT_FALSE(popover.contactTypeView()->segments()->isEnabled());
    EXPECT_EQ(popover.contactTypeView()->segments()->selectedSegment(), 0);
    popover.showBeside(QRect(100, 100, 20, 20));
    test::writeTestImage(popover, u"sidebar-contact-popover"_s);

    type(popover.field(u"IBAN"_s), u"de89 3704 0044\t0532 0130 00"_s);
    EXPECT_EQ(contact()->iban(), u"DE89370400440532013000"_s);
    EXPECT_EQ(popover.field(u"IBAN"_s)->text(), u"DE89370400440532013000"_s);
    type(popover.field(u"Account holder"_s), u"   "_s);
    EXPECT_EQ(contact()->accountHolder(), std::nullopt);
    EXPECT_EQ(popover.field(u"Account holder"_s)->text(), QString());
    type(popover.field(u"VAT ID"_s), u"de 123 456 789"_s);
    EXPECT_EQ(contact()->vatId(), u"DE123456789"_s);
    type(popover.field(u"Title"_s), u" Amazon EU "_s);
    EXPECT_EQ(contact()->title(), u" Amazon EU "_s) << "the title as typed";
    EXPECT_FALSE(lib.moc->hasChanges()) << "every commit saves";

    QComboBox *picker = popover.categoryPicker();
    ASSERT_TRUE(picker);
    const struct {
        int index;
        std::optional<QString> stored;
    } choices[] = {
        {picker->findData(QString::fromLatin1(kContactCategoryNoneMarker)), QString::fromLatin1(kContactCategoryNoneMarker)},
        {picker->findData(u"k1"_s), u"k1"_s},
        {picker->findData(QString()), std::nullopt},
    };
    for (const auto &choice : choices) {
        ASSERT_GE(choice.index, 0);
        picker->setCurrentIndex(choice.index);
        Q_EMIT picker->activated(choice.index);
        EXPECT_EQ(contact()->category(), choice.stored);
    }

    popover.contactTypeView()->checkbox()->click();
    EXPECT_EQ(contact()->doctype(), QString::fromLatin1(kDocumentKindExpenseUid));
    EXPECT_TRUE(popover.contactTypeView()->segments()->isEnabled());
}

TEST_F(TreeItemPopover, DeleteAsksAndCancelKeepsThePopover)
{
    QWidget window;
    auto *popover = new MVSettingsPopoverView(lib.moc, u"t1"_s, &window);
    QPointer<MVSettingsPopoverView> alive(popover);
    int answer = MVAlert::kAlertSecondButtonReturn;
    popover->setAlertPresenter([&](MVAlert *alert, QWidget *, std::function<void(int)> done) {
        EXPECT_EQ(alert->text(), lcc(u"dialog.deleteMessage"_s, {u"Travel"_s}));
        delete alert;
        done(answer);
    });
    EXPECT_FALSE(popover->contactTypeView()) << "a tag has no defaults";
    popover->showBeside(QRect(10, 10, 20, 20));
    popover->hide(); // the alert took the mouse
    popover->deleteButton()->click();
    EXPECT_TRUE(popover->isVisible()) << "Cancel shows it again";
    EXPECT_FALSE(BaseSchema::mxGetAnyRecord(lib.moc.get(), u"t1"_s)->mxIsDeleted());

    answer = MVAlert::kAlertFirstButtonReturn;
    popover->deleteButton()->click();
    EXPECT_TRUE(BaseSchema::mxGetAnyRecord(lib.moc.get(), u"t1"_s)->mxIsDeleted());
    EXPECT_FALSE(popover->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

} // namespace
} // namespace kelvara
