/*
 * Puts off making a pane's model and controls until its first show event, then calls refresh()
 * whenever the model reports changed values.
 */
#include "gui/settings/SettingsPane.h"

#include "core/settings/MxDefaults.h"

#include <QLayout>

namespace kelvara {

SettingsPane::SettingsPane(UserDefaults *defaults, QWidget *parent) : QWidget(parent), m_defaults(defaults) {}

// Defined here because deleting the model needs the complete MxDefaults type.
SettingsPane::~SettingsPane() = default;

void SettingsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_model) {
        m_model = std::make_unique<MxDefaults>(m_defaults);
        build(*m_model);
        if (layout())
            layout()->activate(); // the new controls get their sizes before the first paint
        // Connected after build(), since refresh() uses the controls made there.
        connect(m_model.get(), &MxDefaults::valuesChanged, this, [this] { refresh(); });
        refresh();
    }
    shown();
}

} // namespace kelvara
