#pragma once

#include "gui/window/TreeActions.h"

#include "gui/ui/MxLazyTextField.h"
#include "gui/window/MVInfoInOutContactView.h"

#include <QComboBox>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <memory>

namespace kelvara {

class BaseSchema;
class Context;

// The popover that edits the record behind a contact, category or tag node
// of the sidebar: "Title" and "Comment"; for a contact also its defaults
// ("Type", "IBAN", "Account holder" with its hint, "VAT ID", "Category");
// then Archive or Unarchive, Delete (asked first) and OK (Ctrl+Return). A
// field commits when the user leaves it with another text than it had
// (MxLazyTextField); every change is saved at once (TreeItemEdits). The
// record is found again by its uid for each change, so a record deleted
// meanwhile changes nothing.
//
// A popup window 416 pixels wide: a click elsewhere closes it. While the
// delete question is open the popover steps aside; answering Cancel shows it
// again where it was, with what was typed.
//
// Main thread only.
class MVSettingsPopoverView : public QFrame
{
    Q_OBJECT

public:
    MVSettingsPopoverView(const std::shared_ptr<Context> &moc, const QString &uid, QWidget *parent = nullptr);

    void setAlertPresenter(TreeActions::AlertPresenter presenter) { m_presentAlert = std::move(presenter); }
    // Shows the popover to the right of `anchor` (global coordinates).
    void showBeside(const QRect &anchor);
    // The popover's own buttons (OK, Archive, a confirmed Delete) end it: it
    // closes and goes. A click elsewhere only hides it.
    void finish();

    QPushButton *archiveButton() const { return m_archive; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *okButton() const { return m_ok; }
    QComboBox *categoryPicker() const { return m_category; }
    MxLazyTextField *field(const QString &labelKey) const;
    MVInfoInOutContactView *contactTypeView() const { return m_type; }

private:
    BaseSchema *record() const;
    void buildForm();
    void askToDelete();

    std::weak_ptr<Context> m_moc;
    const QString m_uid;
    TreeActions::AlertPresenter m_presentAlert;
    QPointer<QPushButton> m_archive;
    QPointer<QPushButton> m_delete;
    QPointer<QPushButton> m_ok;
    QPointer<QComboBox> m_category;
    QPointer<MVInfoInOutContactView> m_type;
    QRect m_anchor;
};

} // namespace kelvara
