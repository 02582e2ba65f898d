#pragma once

#include "gui/inspector/MxInfoPanel.h"

class QCheckBox;

namespace kelvara {

// Reverse charge: one check box, checked while the document carries the
// library's reverse-charge tag (the setting `sReverseCharge`, read once per
// shown document). Toggling adds or removes the tag and saves at once.
// Locked: half opacity and disabled. Without a tag uid (no library or no
// setting) the box is unchecked and disabled.
class InfoReverseCharge : public MxInfoPanel
{
    Q_OBJECT
public:
    using MxInfoPanel::MxInfoPanel;

    QCheckBox *checkBox() const { return m_box; }
    const QString &tagUID() const { return m_tagUID; }
    // The toggle's action.
    void setReverseCharge(bool on);
    void refresh() override;

protected:
    QWidget *loadView() override;
    QSet<QString> observedKeys() const override { return {QStringLiteral("tagsJson"), QStringLiteral("confirmed")}; }
    void addRepresentedObjectObservers() override;

private:
    QCheckBox *m_box = nullptr;
    QString m_tagUID;
};

} // namespace kelvara
