/*
 * Shows four values of the represented document in a small form and tints the fields on request.
 * The fields exist only once loadView() has run, so both refresh() and the highlight observer
 * first test m_title and do nothing without it. The observer is registered for the controller's
 * whole life, independent of the view.
 */
#include "gui/viewer/InfoViewStandIn.h"

#include "core/foundation/time/DayNumber.h"
#include "core/model/DocumentSchema.h"
#include "core/model/ValueTexts.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QWidget>

namespace kelvara {

InfoViewStandIn::InfoViewStandIn(QObject *parent) : MxViewController(parent)
{
    const QPointer<InfoViewStandIn> self(this);
    m_highlightToken = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("mx_shouldUpdateValueHighlights"), nullptr, NotificationCenter::Delivery::Main,
        [self](const Notification &notification) {
            // m_title stands for the whole form here: it is null before the view is loaded and
            // again after the view is deleted.
            if (!self || !self->m_title)
                return;
            const QString name = notification.userInfo.value(QStringLiteral("name")).toString();
            const QColor color = notification.userInfo.value(QStringLiteral("color")).value<QColor>();
            const QColor fallback = notification.userInfo.value(QStringLiteral("defaultColor")).value<QColor>();
            const std::pair<const char *, QLineEdit *> fields[] = {
                {"ident", self->m_title}, {"date", self->m_date}, {"gross", self->m_gross}, {"tax", self->m_tax}};
            // Each notification recolours all fields, which also clears the previous highlight.
            // With name "date", the date field takes `color` and the other three take
            // `defaultColor`.
            for (const auto &[fieldName, field] : fields) {
                const QColor chosen = name == QLatin1String(fieldName) ? color : fallback;
                // A colour missing from userInfo reads as an invalid QColor; the field then keeps
                // the palette it has.
                if (!field || !chosen.isValid())
                    continue;
                QPalette palette = field->palette();
                palette.setColor(QPalette::Base, chosen);
                field->setPalette(palette);
            }
        });
}

InfoViewStandIn::~InfoViewStandIn() { NotificationCenter::defaultCenter().removeObserver(m_highlightToken); }

QWidget *InfoViewStandIn::loadView()
{
    auto *view = new QWidget;
    auto *form = new QFormLayout(view);
    const auto field = [&](const QString &label, QPointer<QLineEdit> &slot) {
        auto *edit = new QLineEdit(view);
        edit->setReadOnly(true);
        form->addRow(label, edit);
        // The slot is a QPointer, so it becomes null by itself when the view deletes the field.
        slot = edit;
    };
    field(QStringLiteral("Title"), m_title);
    field(QStringLiteral("Date"), m_date);
    field(QStringLiteral("Gross"), m_gross);
    field(QStringLiteral("Tax"), m_tax);
    view->setMinimumWidth(220);
    // Needed because a refresh() made before the fields existed returned without doing anything.
    refresh();
    return view;
}

void InfoViewStandIn::refresh()
{
    if (!m_title)
        return;
    // Null when no document is represented; every field is then emptied rather than left with the
    // old document's values.
    const DocumentSchema *document = representedObject().value<DocumentSchema *>();
    m_title->setText(document ? document->title().value_or(QString()) : QString());
    m_date->setText(document && document->date() ? shortDateText(dateFromDays(*document->date())) : QString());
    m_gross->setText(document ? amountText(document->gross()) : QString());
    m_tax->setText(document ? amountText(document->tax()) : QString());
}

} // namespace kelvara
