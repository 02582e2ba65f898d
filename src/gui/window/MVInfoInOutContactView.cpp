/*
 * Lets the user turn a contact's default kind on or off and pick which kind it is. Each click
 * looks the record up by its id, writes through TreeItemEdits and then calls refresh(), which
 * reads the record back, so the controls show what was stored and not what was clicked.
 */
#include "gui/window/MVInfoInOutContactView.h"

#include "core/foundation/text/Localization.h"
#include "core/model/ContactSchema.h"
#include "core/model/Context.h"
#include "core/navigation/TreeItemEdits.h"
#include "gui/ui/AppDocTypeSegmentedControl.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace kelvara {

MVInfoInOutContactView::MVInfoInOutContactView(std::weak_ptr<Context> moc, QString uid, QWidget *parent)
    : QWidget(parent), m_moc(std::move(moc)), m_uid(std::move(uid))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_checkbox = new QCheckBox(lc(QStringLiteral("s.contactDefaultDoctype")), this);
    m_segments = new AppDocTypeSegmentedControl(this);
    m_segments->setSegments(doctypeSegments());
    m_segments->setGraphicsEffect(new QGraphicsOpacityEffect(m_segments));
    layout->addWidget(m_checkbox);
    layout->addWidget(m_segments, 0, Qt::AlignLeft);
    // clicked() comes from the user alone, not from setChecked(), so refresh() can set the box
    // without writing to the contact again.
    connect(m_checkbox, &QCheckBox::clicked, this, [this](bool on) {
        if (ContactSchema *record = contact())
            TreeItemEdits::setHasDefaultDoctype(*record, on);
        refresh();
    });
    connect(m_segments, &AppDocTypeSegmentedControl::segmentSelected, this, [this](int segment) {
        if (ContactSchema *record = contact())
            TreeItemEdits::setDoctypeSegment(*record, segment);
        refresh();
    });
    refresh();
}

ContactSchema *MVInfoInOutContactView::contact() const
{
    const std::shared_ptr<Context> moc = m_moc.lock();
    return moc ? ContactSchema::mxGetRecord(moc.get(), m_uid) : nullptr;
}

// Without a record the box is off and the segments are disabled at half opacity on segment 0.
// Needs the opacity effect that the constructor installs before its first call.
void MVInfoInOutContactView::refresh()
{
    const ContactSchema *record = contact();
    const bool hasKind = record && TreeItemEdits::hasDefaultDoctype(*record);
    m_checkbox->setChecked(hasKind);
    m_segments->setSelectedSegment(record ? TreeItemEdits::doctypeSegment(*record) : 0);
    m_segments->setEnabled(hasKind);
    static_cast<QGraphicsOpacityEffect *>(m_segments->graphicsEffect())->setOpacity(hasKind ? 1.0 : 0.5);
}

} // namespace kelvara
