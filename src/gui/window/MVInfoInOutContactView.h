#pragma once

#include "gui/ui/AppDocTypeSegmentedControl.h"

#include <QCheckBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace kelvara {

class Context;
class ContactSchema;

// A contact's default document kind in its popover: the checkbox
// "s.contactDefaultDoctype" (on while the contact has a kind) and the kind's
// segmented control (debit, credit, document), dimmed and disabled while the
// contact has none. Both write the kind onto the contact without a save of
// their own; the popover's next commit or the library's next save stores it.
//
// Main thread only.
class MVInfoInOutContactView : public QWidget
{
    Q_OBJECT

public:
    MVInfoInOutContactView(std::weak_ptr<Context> moc, QString uid, QWidget *parent = nullptr);

    QCheckBox *checkbox() const { return m_checkbox; }
    AppDocTypeSegmentedControl *segments() const { return m_segments; }
    // Shows what the contact holds now.
    void refresh();

private:
    ContactSchema *contact() const;

    std::weak_ptr<Context> m_moc;
    const QString m_uid;
    QPointer<QCheckBox> m_checkbox;
    QPointer<AppDocTypeSegmentedControl> m_segments;
};

} // namespace kelvara
