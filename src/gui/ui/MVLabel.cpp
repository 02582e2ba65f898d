/*
 * Makes the label ignore the mouse and text interaction from construction on, and turns a true
 * "shadow" or "raised" key into a drop shadow effect that is installed once.
 */
#include "gui/ui/MVLabel.h"

#include "core/foundation/types/LenientConversions.h"
#include "gui/ui/InterfaceKeys.h"

#include <QGraphicsDropShadowEffect>

namespace kelvara {

MVLabel::MVLabel(QWidget *parent) : MVLabel(QString(), parent) {}

MVLabel::MVLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void MVLabel::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    handleIBKey(key, {{{QStringLiteral("shadow"), QStringLiteral("raised")}, [&] {
                           if (toBool(value))
                               setRaised();
                       }}});
}

bool MVLabel::event(QEvent *event)
{
    // A property that has been removed arrives with an invalid value and is skipped.
    if (const auto key = interfaceKeyOfEvent(this, event); key && key->value.isValid())
        setValueForUndefinedKey(key->key, key->value);
    return QLabel::event(event);
}

void MVLabel::setRaised()
{
    if (m_raised)
        return;
    m_raised = true;
    auto *emboss = new QGraphicsDropShadowEffect(this);
    emboss->setOffset(0, 1);
    emboss->setBlurRadius(0);
    // Read from the palette once, so a later palette change leaves the edge colour as it was.
    QColor edge = palette().color(QPalette::Light);
    edge.setAlphaF(0.8f);
    emboss->setColor(edge);
    setGraphicsEffect(emboss);
}

} // namespace kelvara
