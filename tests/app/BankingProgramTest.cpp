// The built program on a virtual X display: paying an unpaid document by
// SEPA transfer before the library knows its own account shows the set-up
// alert, whose button leads to the library settings; with the account
// entered, the same press writes a transfer file that the pain.001.001.03
// schema accepts.
#include "ProgramHome.h"
#include "ProgramOpening.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentSchema.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsSchema.h"
#include "support/Decimals.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::describe;
using test::findWord;
using test::ProgramHome;
using test::VirtualDisplay;
using test::Word;

constexpr char kSchema[] = "/usr/local/share/kelvara-test/schemas/pain.001.001.03.xsd";
// The list's first rows, the inspector's upper panels, and the middle of the
// area right of the sidebar (where a sidebar node's screen shows).
const QRect kListArea(300, 90, 300, 200);
const QRect kInspectorArea(884, 160, 332, 220);
const QRect kContentArea(308, 250, 908, 300);

class ProgramBanking : public ::testing::Test
{
protected:
    // The name of the window that has the focus.
    QString activeWindowName() const
    {
        return display.xdotool({u"getactivewindow"_s, u"getwindowname"_s}).trimmed();
    }
    // Starts the program on the library, selects the document and presses
    // the bank panel's pay button (reached from the IBAN field by Tab).
    // Words are read in parts of the screen only, which is quicker.
    void payFromTheInspector(const QString &imagePrefix)
    {
        home.setDefault(u"MVPrefPayAppID"_s, u"sepa"_s);
        const QString window = opening.start(1, u"banking"_s).window;
        if (window.isEmpty())
            return;
        QList<Word> words;
        std::optional<Word> row;
        ASSERT_TRUE(test::waitUntil([&] {
            words = test::photographWords(display, imagePrefix + u"-list"_s, kListArea);
            row = findWord(words, u"Kestrel"_s);
            return row.has_value();
        })) << describe(words).toStdString();
        display.clickAt(row->box.center());
        std::optional<Word> caption;
        ASSERT_TRUE(test::waitUntil([&] {
            words = test::photographWords(display, imagePrefix + u"-inspector"_s, kInspectorArea);
            caption = findWord(words, u"Bank"_s);
            return caption.has_value();
        })) << describe(words).toStdString();
        display.clickAt(caption->box.center() + QPoint(40, caption->box.height() + 14));
        display.keys({u"Tab"_s});
        display.photograph(imagePrefix + u"-button"_s);
        display.keys({u"space"_s});
    }

    test::ProgramOpening opening{QSize(1280, 800), {u"tesseract"_s, u"xmllint"_s}};
    const VirtualDisplay &display = opening.display;
    ProgramHome &home = opening.home;
};

TEST_F(ProgramBanking, TheSetupAlertLeadsToTheSettingsAndTheTransferFileFollowsTheSchema)
{
    if (!opening.canRun())
        GTEST_SKIP() << "no Xvfb, xdotool, tesseract or xmllint";
    ASSERT_TRUE(QFile::exists(QString::fromLatin1(kSchema))) << "the pain.001.001.03 schema is missing: run scripts/bootstrap";
    opening.write([](Context &moc) {
        SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(&moc);
        settings->setSShowBank(true);
        settings->setSCurrency(u"EUR"_s);
        ContactSchema *contact = ContactSchema::mxCreateRecord(&moc, u"c1"_s, u"Kestrel Shipping"_s);
        contact->setIban(u"DE89370400440532013000"_s);
        DocumentSchema *document = DocumentSchema::mxCreateRecord(&moc, u"doc1"_s, u"Ferry invoice"_s);
        document->setGross(test::dec("12.50"));
        document->setCurrencyCode(u"EUR"_s);
        document->setContact(contact->uid());
    });

    // Without the library's own account the press shows the set-up alert;
    // its button shows the library settings on their banking tab, where the
    // account is typed in.
    payFromTheInspector(u"banking/program-setup"_s);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return activeWindowName() != u"Test"_s; })) << "no alert";
    EXPECT_TRUE(display.photograph(u"banking/program-setup-alert"_s));
    display.keys({u"Return"_s}); // the alert's one button, "Open settings"
    QList<Word> words;
    std::optional<Word> holder;
    ASSERT_TRUE(test::waitUntil([&] {
        words = test::photographWords(display, u"banking/program-setup-settings"_s, kContentArea);
        holder = findWord(words, u"Account"_s);
        return holder && findWord(words, u"IBAN"_s);
    })) << describe(words).toStdString();
    // The tab's form is a box of fixed width: each field begins 272 pixels
    // right of its label, and Tab goes on from one field to the next.
    display.clickAt(QPoint(holder->box.left() + 400, holder->box.center().y()));
    display.type(u"Anna Muster"_s);
    display.keys({u"Tab"_s});
    display.type(u"AT611904300234573201"_s);
    EXPECT_TRUE(display.photograph(u"banking/program-setup-typed"_s));
    ASSERT_TRUE(home.quit()) << home.logText().toStdString();

    payFromTheInspector(u"banking/program-pay"_s);
    if (HasFatalFailure())
        return;
    QTemporaryDir target;
    const QString file = target.filePath(u"transfer.xml"_s);
    ASSERT_TRUE(test::waitUntil([&] { return activeWindowName() != u"Test"_s; })) << "no save dialog";
    EXPECT_TRUE(display.photograph(u"banking/program-pay-save-dialog"_s));
    ASSERT_TRUE(test::saveTypedPath(display, display.xdotool({u"getactivewindow"_s}), file))
        << home.logText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(file); })) << home.logText().toStdString();

    QProcess lint;
    lint.start(u"xmllint"_s, {u"--noout"_s, u"--schema"_s, QString::fromLatin1(kSchema), file});
    ASSERT_TRUE(lint.waitForFinished(test::kGenerousDeadlineMs));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(xml.contains(u"<Nm>Anna Muster</Nm>"_s)) << xml.toStdString();
    EXPECT_TRUE(xml.contains(u"<IBAN>AT611904300234573201</IBAN>"_s));
    EXPECT_TRUE(xml.contains(u"<IBAN>DE89370400440532013000</IBAN>"_s));
    EXPECT_TRUE(xml.contains(u"<InstdAmt Ccy=\"EUR\">12.50</InstdAmt>"_s));
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
