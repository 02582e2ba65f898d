/*
 * Builds a centred column of title, subtitle and help button in loadView, which also fills the
 * members behind the accessors, so those return null until it has run. The button's click goes
 * through the public doOpenHelpPage.
 */
#include "gui/window/MVPlaceholderViewController.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/foundation/text/Localization.h"
#include "gui/ui/LinkOpener.h"
#include "gui/ui/TextStyles.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

void MVPlaceholderViewController::doOpenHelpPage()
{
    openURLString(helpURL(QStringLiteral("import")));
}

QWidget *MVPlaceholderViewController::loadView()
{
    // Created without a parent and handed to the caller; the labels and the button are its
    // children and are destroyed with it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("placeholder"));
    auto *layout = new QVBoxLayout(view);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);
    m_textField = makeLabel(lc(QStringLiteral("placeholder.title")), TextStyle::title, false, view);
    m_sublineTextField = makeLabel(lc(QStringLiteral("placeholder.subtitle")), TextStyle::body, true, view);
    wrapLabel(m_sublineTextField, 440);
    m_helpButton = new QPushButton(lc(QStringLiteral("placeholder.help")), view);
    QObject::connect(m_helpButton, &QPushButton::clicked, this, [this] { doOpenHelpPage(); });
    // Centres the lines of text within each label, while the alignment given to addWidget centres
    // the labels themselves.
    for (QLabel *label : {m_textField, m_sublineTextField})
        label->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_textField, 0, Qt::AlignHCenter);
    layout->addWidget(m_sublineTextField, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_helpButton, 0, Qt::AlignHCenter);
    return view;
}

} // namespace kelvara
