/*
 * Builds an edit form for one record and writes each change through TreeItemEdits. The constructor
 * calls buildForm once, so the kind of record found then decides which fields exist. The handlers
 * keep no record pointer: each calls record() when it runs and does nothing to the data if that
 * gives null. The buttons act and then call finish, except Delete, which first goes through the
 * alert presenter and comes back in a callback. showBeside stores its anchor so that this callback
 * can show the popover again.
 */
#include "gui/window/MVSettingsPopoverView.h"

#include "core/foundation/text/Localization.h"
#include "core/model/BaseSchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/model/Schema.h"
#include "core/navigation/TreeItemEdits.h"
#include "gui/ui/MVAlert.h"
#include "gui/ui/MxLazyTextField.h"
#include "gui/window/MVInfoInOutContactView.h"

#include <QGuiApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace kelvara {
namespace {

constexpr int kPopoverWidth = 416;

// The scale applies to the label's own font size, so 0.85 turns 12 points into 10.2. The colour is
// a palette role and follows the theme.
QLabel *secondaryText(const QString &key, double scale, bool bold, QWidget *parent)
{
    auto *label = new QLabel(lc(key), parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

MVSettingsPopoverView::MVSettingsPopoverView(const std::shared_ptr<Context> &moc, const QString &uid, QWidget *parent)
    : QFrame(parent, Qt::Popup),
      m_moc(moc),
      m_uid(uid),
      m_presentAlert([](MVAlert *alert, QWidget *window, std::function<void(int)> done) {
          alert->beginSheetModalForWindow(window, std::move(done));
      })
{
    setObjectName(QStringLiteral("treeItemPopover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kPopoverWidth);
    // Needs m_moc and m_uid, which the initialiser list has set, because it looks the record up.
    buildForm();
    auto *confirm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(confirm, &QShortcut::activated, this, [this] { finish(); });
}

// Gives null when the context is gone, when no record is found, or when the record is marked
// deleted. The context is locked only during the call, so callers use the pointer at once and do
// not store it.
BaseSchema *MVSettingsPopoverView::record() const
{
    const std::shared_ptr<Context> moc = m_moc.lock();
    BaseSchema *found = moc ? BaseSchema::mxGetAnyRecord(moc.get(), m_uid) : nullptr;
    return found && !found->mxIsDeleted() ? found : nullptr;
}

// Searches by object name, which buildForm sets to the untranslated label key, such as "IBAN". A
// field that was not built, like that one for a tag, gives null.
MxLazyTextField *MVSettingsPopoverView::field(const QString &labelKey) const
{
    return findChild<MxLazyTextField *>(labelKey);
}

void MVSettingsPopoverView::buildForm()
{
    auto *column = new QVBoxLayout(this);
    BaseSchema *shown = record();
    auto *contact = dynamic_cast<ContactSchema *>(shown);
    // Without a record or its context the form is left out and only the buttons below appear.
    if (shown && shown->managedObjectContext()) {
        auto *form = new QFormLayout;
        column->addLayout(form);
        const auto addField = [&](const QString &key, const QString &value,
                                  std::function<void(MxLazyTextField &, const QString &)> commit) {
            // The handler shows what was stored in its own field.
            auto field = std::make_shared<QPointer<MxLazyTextField>>();
            // The commit handler is a constructor argument and so exists before the pointer to its
            // field. It shares a holder that is filled right afterwards; as a QPointer, the holder
            // also stops a commit once the field is destroyed.
            auto *line = new MxLazyTextField(
                QString(),
                [field, commit = std::move(commit)](const QString &text) {
                    if (*field)
                        commit(**field, text);
                },
                this);
            *field = line;
            line->setObjectName(key);
            line->setText(value);
            form->addRow(lc(key), line);
        };
        addField(QStringLiteral("Title"), shown->title().value_or(QString()), [this](MxLazyTextField &, const QString &text) {
            if (BaseSchema *current = record())
                TreeItemEdits::setTitle(*current, text);
        });
        addField(QStringLiteral("Comment"), shown->notes().value_or(QString()), [this](MxLazyTextField &, const QString &text) {
            if (BaseSchema *current = record())
                TreeItemEdits::setNotes(*current, text);
        });
        if (contact) {
            auto *defaults = secondaryText(QStringLiteral("Defaults"), 1.0, true, this);
            form->addItem(new QSpacerItem(0, 8));
            form->addRow(QString(), defaults);
            m_type = new MVInfoInOutContactView(m_moc, m_uid, this);
            form->addRow(lc(QStringLiteral("Type")), m_type);
            // Looks up and casts anew at each commit, since the contact pointer above is only good
            // for filling the form.
            const auto contactOf = [this] { return dynamic_cast<ContactSchema *>(record()); };
            addField(QStringLiteral("IBAN"), contact->iban().value_or(QString()),
                     [contactOf](MxLazyTextField &line, const QString &text) {
                         if (ContactSchema *current = contactOf())
                             line.setText(TreeItemEdits::setIBAN(*current, text));
                     });
            addField(QStringLiteral("Account holder"), contact->accountHolder().value_or(QString()),
                     [contactOf](MxLazyTextField &line, const QString &text) {
                         if (ContactSchema *current = contactOf())
                             line.setText(TreeItemEdits::setAccountHolder(*current, text));
                     });
            form->addRow(QString(), secondaryText(QStringLiteral("contact.accountHolder.hint"), 0.85, false, this));
            addField(QStringLiteral("VAT ID"), contact->vatId().value_or(QString()),
                     [contactOf](MxLazyTextField &line, const QString &text) {
                         if (ContactSchema *current = contactOf())
                             line.setText(TreeItemEdits::setVatId(*current, text));
                     });
            m_category = new QComboBox(this);
            m_category->addItem(lc(QStringLiteral("s.categoryAutomatic")), QString());
            m_category->addItem(lc(QStringLiteral("s.categoryNone")), QString::fromLatin1(kContactCategoryNoneMarker));
            // Takes index 2, so the choices added next start at index 3. Each item carries the
            // value to store as its data, which makes the handler independent of these positions.
            m_category->insertSeparator(2);
            for (const TreeItemEdits::CategoryChoice &choice : TreeItemEdits::categoryChoices(*shown->managedObjectContext()))
                m_category->addItem(choice.title, choice.uid);
            // A category that is not in the list gives -1 and shows the first item; the record
            // itself stays unchanged until the user picks something.
            const int current = m_category->findData(contact->category().value_or(QString()));
            m_category->setCurrentIndex(current < 0 ? 0 : current);
            // activated fires only on a user's choice, so setting the index above writes nothing.
            connect(m_category, &QComboBox::activated, this, [this, contactOf](int index) {
                if (ContactSchema *edited = contactOf())
                    TreeItemEdits::setDefaultCategory(*edited, m_category->itemData(index).toString());
            });
            form->addRow(lc(QStringLiteral("Category")), m_category);
        }
    }
    auto *buttons = new QHBoxLayout;
    column->addSpacing(8);
    column->addLayout(buttons);
    // The label is fixed when the form is built, which suffices because a click also ends the
    // popover.
    m_archive = new QPushButton(lc(shown && shown->mxIsArchived() ? QStringLiteral("Unarchive") : QStringLiteral("Archive")), this);
    m_delete = new QPushButton(lc(QStringLiteral("Delete")), this);
    m_ok = new QPushButton(lc(QStringLiteral("OK")), this);
    m_ok->setDefault(true);
    buttons->addWidget(m_archive);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    connect(m_archive, &QPushButton::clicked, this, [this] {
        if (BaseSchema *current = record())
            TreeItemEdits::toggleArchived(*current);
        finish();
    });
    connect(m_delete, &QPushButton::clicked, this, &MVSettingsPopoverView::askToDelete);
    connect(m_ok, &QPushButton::clicked, this, [this] { finish(); });
}

void MVSettingsPopoverView::askToDelete()
{
    // Used only for the title in the question; the answer looks the record up again.
    const BaseSchema *current = record();
    auto *alert = new MVAlert;
    alert->setIcon(QMessageBox::Warning);
    alert->setText(lcc(QStringLiteral("dialog.deleteMessage"), {current ? current->title().value_or(QString()) : QString()}));
    // Must be added first: the callback recognises the confirmation by kAlertFirstButtonReturn.
    alert->addButtonWithTitle(lc(QStringLiteral("Delete")));
    alert->addButtonWithTitle(lc(QStringLiteral("Cancel")));
    // A popup closes when another window takes the mouse; Cancel brings it
    // back where it was, with what was typed.
    QPointer<MVSettingsPopoverView> self(this);
    // The answer may arrive after the popover was destroyed, hence the guarded pointer in the
    // callback.
    m_presentAlert(alert, parentWidget() ? parentWidget()->window() : nullptr, [self](int response) {
        if (!self)
            return;
        if (response == MVAlert::kAlertFirstButtonReturn) {
            if (BaseSchema *deleted = self->record())
                TreeItemEdits::markDeleted(*deleted);
            // Ends the popover even if the record vanished while the question was open.
            self->finish();
        } else if (!self->isVisible()) {
            self->showBeside(self->m_anchor);
        }
    });
}

void MVSettingsPopoverView::finish()
{
    hide();
    // Deletion waits for the event loop because finish runs inside signals of the popover's own
    // buttons and shortcut, which must outlive their emission.
    deleteLater();
}

void MVSettingsPopoverView::showBeside(const QRect &anchor)
{
    m_anchor = anchor;
    // Settles the size first, as the position below depends on height().
    adjustSize();
    // right() is the last pixel inside the anchor, so adding 1 puts the popover flush beside it.
    // With right 259, centre y 300 and a height of 400 it goes to (260, 100).
    QPoint at(anchor.right() + 1, anchor.center().y() - height() / 2);
    // Gives null when the anchor's centre lies on no screen; the primary screen then serves.
    const QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Near the right edge the popover moves left, even over the anchor: with area.right() at
        // 1919 and a width of 416, x is at most 1503.
        at.setX(std::min(at.x(), area.right() - width()));
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A popover taller than the screen therefore starts at the top.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
}

} // namespace kelvara
