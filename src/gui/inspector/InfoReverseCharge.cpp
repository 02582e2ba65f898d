/*
 * Shows one check box for a single document tag and writes the user's toggles back. The tag's uid
 * is looked up in the library settings when observers are attached, and both display and toggle
 * then work from that cached value. A click runs setReverseCharge(), which edits the document and
 * ends in refresh(), so the box falls back to the stored state whatever became of the edit.
 */
#include "gui/inspector/InfoReverseCharge.h"

#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SettingsSchema.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace kelvara {

QWidget *InfoReverseCharge::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    m_box = new QCheckBox(lc(QStringLiteral("info.reverseCharge")), content());
    m_box->setObjectName(QStringLiteral("reverseCharge"));
    m_box->setGraphicsEffect(new QGraphicsOpacityEffect(m_box));
    layout->addWidget(m_box);
    // clicked is emitted for user clicks but not for setChecked(), so refresh() can set the box
    // without starting an edit.
    connect(m_box, &QCheckBox::clicked, this, &InfoReverseCharge::setReverseCharge);
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

void InfoReverseCharge::addRepresentedObjectObservers()
{
    const std::shared_ptr<Library> owner = library();
    const SettingsSchema *settings = owner ? owner->settingsShare() : nullptr;
    m_tagUID = settings ? settings->sReverseCharge().value_or(QString()) : QString();
    MxInfoPanel::addRepresentedObjectObservers();
}

void InfoReverseCharge::refresh()
{
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    const bool locked = isLocked();
    m_box->setChecked(!m_tagUID.isEmpty() && mxTagsUIDList(*shown).contains(m_tagUID));
    m_box->setEnabled(!locked && !m_tagUID.isEmpty());
    // The cast relies on loadView() having installed an opacity effect on the box.
    static_cast<QGraphicsOpacityEffect *>(m_box->graphicsEffect())->setOpacity(locked ? 0.5 : 1.0);
}

void InfoReverseCharge::setReverseCharge(bool on)
{
    if (!m_tagUID.isEmpty()) {
        const QString uid = m_tagUID;
        edit(lc(QStringLiteral("info.reverseCharge")),
             [&](DocumentSchema &document) { mxSetTag(document, uid, on); }, true);
    }
    refresh();
}

} // namespace kelvara
