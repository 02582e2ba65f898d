/*
 * Checks that a walk over a tree of widgets replaces their texts, tool tips and placeholders by
 * translations, and gives focusable controls an accessible name. The fixture writes small German
 * and English tables to a folder and builds a Localization that prefers German; the tests then set
 * up widgets with English texts, run the walk directly or through a property hook, and compare.
 * Texts serve as their own keys, apart from labels that can be keyed by object name. Tables of
 * actual values are filled after the walk, because they copy the strings.
 */
#include "gui/ui/InterfaceLocalization.h"
#include "core/foundation/text/Localization.h"
#include "gui/ui/MVTextField.h"
#include "support/Printers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// German and English tables in a temporary folder. A text that would be
// localised twice shows "twice".
class InterfaceLocalizationTest : public ::testing::Test
{
protected:
    // The tables have to be on disk before the Localization is built. Keys such as Save... carry
    // three full stops, while a translation that is found comes out with a single ellipsis
    // character, as the expected texts of the tests show.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        write(u"de"_s, R"({
            "File": "Ablage", "Save...": "Sichern...", "Export": "Exportieren", "Format": "Format",
            "PDF...": "PDF...", "Import...": "Importieren...", "Importieren…": "twice",
            "Search": "Suchen", "Details": "Einzelheiten", "Amount": "Betrag", "Date": "Datum",
            "Delete": "Löschen", "Delete the document": "Das Dokument löschen",
            "amountLabel": "Betrag:", "Overview": "Übersicht", "Paid": "Bezahlt",
            "OK": "OK", "Open recent": "Zuletzt geöffnet", "Help text": "Hilfetext"
        })");
        // English serves as the fallback: Only English... exists just here and is still
        // translated, while Paid stands in both tables and comes out in German.
        write(u"en"_s, R"({"Only English...": "Only in English...", "Paid": "Paid"})");
        localization = std::make_unique<Localization>(m_folder.path(), QStringList{u"de"_s});
        ASSERT_EQ(localization->language(), u"de"_s);
    }

    // Returns void because the ASSERT macros leave the function with a plain return. The file is
    // closed when it goes out of scope, which puts the text on disk before SetUp builds the
    // Localization.
    void write(const QString &language, const QByteArray &json)
    {
        QFile file(m_folder.filePath(language + u".json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    // A pointer, because it can be built only after SetUp has written the tables.
    std::unique_ptr<Localization> localization;

private:
    QTemporaryDir m_folder;
};

// The picture itself does not matter: the buttons just need an icon that is not null to count as
// image-only.
QPixmap swatch()
{
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    return pixmap;
}

TEST_F(InterfaceLocalizationTest, AWindowWithNestedMenusIsLocalisedOnceThroughout)
{
    QMainWindow window;
    QMenu *file = window.menuBar()->addMenu(u"File"_s);
    QAction *save = file->addAction(u"Save..."_s);
    QAction *open = file->addAction(u"Open..."_s);
    file->addSeparator();
    QMenu *exportMenu = file->addMenu(u"Export"_s);
    QMenu *format = exportMenu->addMenu(u"Format"_s);
    QAction *pdf = format->addAction(u"PDF..."_s);
    QMenu *recent = format->addMenu(u"Open recent"_s);
    QAction *english = recent->addAction(u"Only English..."_s);
    QAction *import = file->addAction(u"Import..."_s);

    QToolBar *toolBar = window.addToolBar(u"Main"_s);
    // A walk that translated the action once for each place would turn Import... into Importieren…
    // and then into twice.
    toolBar->addAction(import); // shown in the menu and the tool bar
    // The edit hangs in a widget action, so its placeholder shows whether the walk gets to widgets
    // that an action brought into the tool bar.
    auto *searchAction = new QWidgetAction(toolBar);
    auto *search = new QLineEdit;
    search->setPlaceholderText(u"Search"_s);
    searchAction->setDefaultWidget(search);
    toolBar->addAction(searchAction);

    window.menuBar()->addAction(u"Help text"_s);

    localizeTree(&window, *localization);

    EXPECT_EQ(file->title(), u"Ablage"_s);
    EXPECT_EQ(save->text(), u"Sichern…"_s);
    EXPECT_EQ(open->text(), u"Open..."_s); // no translation: kept with its full stops
    EXPECT_EQ(exportMenu->title(), u"Exportieren"_s);
    EXPECT_EQ(format->title(), u"Format"_s);
    EXPECT_EQ(pdf->text(), u"PDF…"_s);
    EXPECT_EQ(recent->title(), u"Zuletzt geöffnet"_s);
    EXPECT_EQ(english->text(), u"Only in English…"_s);
    EXPECT_EQ(import->text(), u"Importieren…"_s);
    EXPECT_EQ(search->placeholderText(), u"Suchen"_s);
    EXPECT_EQ(window.menuBar()->actions().last()->text(), u"Hilfetext"_s);
}

TEST_F(InterfaceLocalizationTest, EveryKindOfControlLocalisesItsOwnTexts)
{
    QWidget root;
    root.setToolTip(u"Overview"_s);
    auto *layout = new QVBoxLayout(&root);
    auto *box = new QGroupBox(u"Details"_s);
    auto *boxLayout = new QVBoxLayout(box);
    layout->addWidget(box);

    // This text is no key; it is replaced whole by the translation of the object name, Betrag:.
    auto *amountLabel = new QLabel(u"Sample: 12,50 €"_s);
    amountLabel->setObjectName(u"amountLabel"_s); // keyed by its name
    auto *dateLabel = new QLabel(u"Date"_s);
    dateLabel->setObjectName(u"dateLabel"_s); // no translation for the name: its text
    auto *field = new QLineEdit(u"Paid"_s);
    field->setPlaceholderText(u"Amount"_s);
    field->setToolTip(u"Amount"_s);
    auto *button = new QPushButton(u"Save..."_s);
    auto *buttonMenu = new QMenu(button);
    QAction *menuItem = buttonMenu->addAction(u"Export"_s);
    button->setMenu(buttonMenu);
    auto *imageOnly = new QToolButton;
    imageOnly->setIcon(swatch());
    // A tool button with an icon shows no text by default, so Delete stays as it is although the
    // table has Löschen for it; its tool tip is translated.
    imageOnly->setText(u"Delete"_s);
    imageOnly->setToolTip(u"Delete the document"_s);
    auto *popUp = new QComboBox;
    popUp->addItems({u"Paid"_s, u"EUR"_s});
    auto *table = new QTableWidget(1, 3);
    table->setHorizontalHeaderLabels({u"Date"_s, u"Amount"_s, u"IBAN"_s});
    // With this policy the widget's own actions form its context menu, so the action added below
    // is a menu item to be translated.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    table->addAction(new QAction(u"Delete"_s, table));
    auto *tabs = new QTabWidget;
    tabs->addTab(new QLabel(u"OK"_s), u"Overview"_s);
    tabs->addTab(new QWidget, QString());
    for (QWidget *control : std::initializer_list<QWidget *>{amountLabel, dateLabel, field, button, imageOnly, popUp,
                                                             table, tabs})
        boxLayout->addWidget(control);

    localizeTree(&root, *localization);

    const struct {
        const char *what;
        QString actual;
        QString expected;
    } rows[] = {
        {"view tool tip", root.toolTip(), u"Übersicht"_s},
        {"box title", box->title(), u"Einzelheiten"_s},
        {"label keyed by name", amountLabel->text(), u"Betrag:"_s},
        {"label by text", dateLabel->text(), u"Datum"_s},
        {"field text", field->text(), u"Bezahlt"_s},
        {"field placeholder", field->placeholderText(), u"Betrag"_s},
        {"field tool tip", field->toolTip(), u"Betrag"_s},
        {"button title", button->text(), u"Sichern…"_s},
        {"button menu", menuItem->text(), u"Exportieren"_s},
        {"image-only button keeps its title", imageOnly->text(), u"Delete"_s},
        {"image-only button tool tip", imageOnly->toolTip(), u"Das Dokument löschen"_s},
        {"pop-up item", popUp->itemText(0), u"Bezahlt"_s},
        {"pop-up item without translation", popUp->itemText(1), u"EUR"_s},
        {"column", table->horizontalHeaderItem(1)->text(), u"Betrag"_s},
        {"column without translation", table->horizontalHeaderItem(2)->text(), u"IBAN"_s},
        {"table menu", table->actions().first()->text(), u"Löschen"_s},
        {"tab label", tabs->tabText(0), u"Übersicht"_s},
        {"tab without label", tabs->tabText(1), u""_s},
        {"page inside the tabs", static_cast<QLabel *>(tabs->widget(0))->text(), u"OK"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.actual, row.expected);
    }
}

TEST_F(InterfaceLocalizationTest, EveryFocusableControlIsNamedForAssistiveTechnology)
{
    QMainWindow window;
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    window.setCentralWidget(central);
    auto *imageOnly = new QToolButton;
    imageOnly->setIcon(swatch());
    imageOnly->setToolTip(u"Delete the document"_s);
    // The table has Help text but not the text with tags, so no translation is found; the name is
    // then the tool tip stripped of its markup, Help text.
    auto *richTip = new QToolButton;
    richTip->setIcon(swatch());
    richTip->setToolTip(u"<b>Help text</b>"_s);
    // With its mnemonic the title is not a key, so it stays English and the name is Delete rather
    // than Löschen.
    auto *titled = new QPushButton(u"&Delete"_s);
    auto *search = new QLineEdit;
    search->setPlaceholderText(u"Search"_s);
    auto *field = new QLineEdit;
    field->setToolTip(u"Amount"_s);
    auto *named = new QToolButton;
    named->setIcon(swatch());
    named->setToolTip(u"Delete"_s);
    // The tool tip would give Löschen; a name that is already there wins.
    named->setAccessibleName(u"Remove"_s);
    auto *plain = new QLabel(u"Date"_s); // takes no focus
    for (QWidget *control : std::initializer_list<QWidget *>{imageOnly, richTip, titled, field, named, plain})
        layout->addWidget(control);
    window.addToolBar(u"bar"_s)->addWidget(search);

    localizeTree(&window, *localization);

    const struct {
        const char *what;
        QString actual;
        QString expected;
    } rows[] = {
        {"icon-only button: its tool tip", imageOnly->accessibleName(), u"Das Dokument löschen"_s},
        {"rich tool tip as plain text", richTip->accessibleName(), u"Help text"_s},
        {"button: its title without the mnemonic", titled->accessibleName(), u"Delete"_s},
        {"field without placeholder: its tool tip", field->accessibleName(), u"Betrag"_s},
        {"a name given by hand stays", named->accessibleName(), u"Remove"_s},
        {"a label that takes no focus", plain->accessibleName(), u""_s},
        {"search field of a tool bar", search->accessibleName(), u"Suchen"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.actual, row.expected);
    }
}

// A bound field shows the null placeholder of its binding, localised, while
// its value is absent; localising its tree again changes nothing.
TEST_F(InterfaceLocalizationTest, ABoundFieldShowsItsNullPlaceholderLocalised)
{
    QGroupBox box(u"Details"_s);
    auto *layout = new QVBoxLayout(&box);
    const auto addField = [&] {
        auto *field = new MVTextField;
        layout->addWidget(field);
        return field;
    };
    MVTextField *amount = addField();
    amount->setPlaceholderText(u"Date"_s); // the field's own placeholder gives way
    setNullPlaceholder(amount, u"Amount"_s, *localization);
    MVTextField *import = addField();
    setNullPlaceholder(import, u"Import..."_s, *localization);
    MVTextField *untranslated = addField();
    setNullPlaceholder(untranslated, u"Only here..."_s, *localization);
    MVTextField *fromForm = addField();
    // Set as a bare property, without setNullPlaceholder; Suchen is expected once the tree has
    // been localised.
    fromForm->setProperty("nullPlaceholder", u"Search"_s); // as an interface description sets it
    MVTextField *withValue = addField();
    setNullPlaceholder(withValue, u"Amount"_s, *localization);
    // QLineEdit draws its placeholder only while it is empty, so here it is set but not seen.
    withValue->setText(u"12,50"_s);

    EXPECT_EQ(amount->placeholderText(), u"Betrag"_s); // shown at once
    // The second pass guards against translating what is already shown: Importieren… taken as a
    // key would give twice.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        localizeTree(&box, *localization);
        const struct {
            const char *name;
            MVTextField *field;
            QString placeholder;
        } rows[] = {
            {"translated", amount, u"Betrag"_s},
            {"translated with full stops", import, u"Importieren…"_s},
            {"without translation", untranslated, u"Only here..."_s},
            {"set by an interface description", fromForm, u"Suchen"_s},
            {"a field with a value", withValue, u"Betrag"_s},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.field->placeholderText(), row.placeholder);
        }
    }
    EXPECT_EQ(withValue->text(), u"12,50"_s); // a value is never touched
    // The property keeps the untranslated key, so a later pass can start from Amount and not from
    // Betrag.
    EXPECT_EQ(amount->property("nullPlaceholder"), QVariant(u"Amount"_s));
}

TEST_F(InterfaceLocalizationTest, TheLocalizeNamePropertyLocalisesOnceTheFormIsComplete)
{
    // Has to exist before the property is set, and stays alive until the posted events have been
    // sent.
    const LocalizeNameHook hook(*localization);
    QWidget form;
    auto *label = new QLabel(&form);
    form.setProperty("localizeName", u"any"_s);
    label->setText(u"Import..."_s); // set after the property, as forms do
    // The property is gone as soon as it has been set, which lets the same value be set again and
    // count as a new request.
    EXPECT_FALSE(form.property("localizeName").isValid());
    EXPECT_EQ(label->text(), u"Import..."_s);

    // Up to here the label still shows its old text; the translation was queued and runs when
    // posted events are sent, by which time a form has set its texts.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(label->text(), u"Importieren…"_s);

    // Set twice: localised twice.
    label->setText(u"Import..."_s);
    form.setProperty("localizeName", true);
    // Two requests are now queued: the first turns Import... into Importieren…, the second looks
    // that up and gets twice.
    form.setProperty("localizeName", true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(label->text(), u"twice"_s);
}

} // namespace
} // namespace kelvara
