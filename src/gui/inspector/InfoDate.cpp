/*
 * Lets the user edit a document's day by typing, by arrow keys or in a calendar popup. The field
 * knows no document: it reaches one through callbacks that the panel installs in loadView(). Typed
 * and stepped text stays in the field, marked modified, until editingFinished brings it to
 * commitText(), while a calendar pick or the today button writes at once. Each write goes through
 * edit() and is followed by refresh(), which reads the day back from the document.
 */
#include "gui/inspector/InfoDate.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/types/MVDateTransformers.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentSchema.h"
#include "gui/inspector/InfoTextPanels.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvara {

// The order matters because each step may shorten the day. One year and one month from 31 Jan 2023
// goes to 31 Jan 2024 and then 29 Feb 2024; months first would give 28 Feb 2023 and end on 28 Feb
// 2024.
QDate steppedDate(QDate start, int days, int months, int years)
{
    return start.addYears(years).addMonths(months).addDays(days);
}

DateTextField::DateTextField(QWidget *parent)
    : MVTextField(parent), m_transformer(std::make_unique<MVShortDateTransformer>())
{
}

DateTextField::~DateTextField() = default;

QString DateTextField::textForDate(const QDateTime &date) const
{
    return m_transformer->transformedValue(date).toString();
}

// Blank text and text the transformer cannot read both give nullopt, so a caller cannot tell the
// two apart.
std::optional<QDateTime> DateTextField::dateFromText(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QVariant date = m_transformer->reverseTransformedValue(text);
    if (!date.isValid() || !date.toDateTime().isValid())
        return std::nullopt;
    return date.toDateTime();
}

// Only the field's text changes here; the document follows when editing finishes. The time of day
// is carried over from the starting value.
void DateTextField::step(int days, int months, int years)
{
    if (isLocked())
        return;
    QDateTime start = now();
    if (const std::optional<QDateTime> typed = dateFromText(text()))
        start = *typed;
    else if (const std::optional<QDateTime> bound = boundDate())
        start = *bound;
    const QDate stepped = steppedDate(start.date(), days, months, years);
    if (!stepped.isValid())
        return;
    // Replacing the selection with insert() counts as an edit and can be undone, whereas setText()
    // would clear the undo history and the modified flag.
    selectAll();
    insert(textForDate(QDateTime(stepped, start.time())));
    // Without this flag commitText() would ignore the stepped day, and a refresh() during editing
    // would overwrite it.
    setModified(true);
    selectAll();
}

void DateTextField::keyPressEvent(QKeyEvent *event)
{
    const int direction = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
    if (direction == 0) {
        MVTextField::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Control is tested first, so Ctrl+Alt+Up steps a year, not a month.
    if (modifiers & Qt::ControlModifier)
        step(0, 0, direction);
    else if (modifiers & Qt::AltModifier)
        step(0, direction, 0);
    else
        step(direction, 0, 0);
    event->accept();
}

void DateTextField::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        showPopover();
    MVTextField::mousePressEvent(event);
}

void DateTextField::showPopover()
{
    if (isLocked())
        return;
    // The factory runs only while there is no popover, so one given to setPopover() is used
    // instead, and one made here is reused on later showings.
    if (!m_popover && makePopover)
        m_popover = makePopover();
    if (!m_popover)
        return;
    m_popover->adjustSize();
    // A popup is a window of its own and is placed in screen coordinates, here with its top left
    // corner at the field's top right.
    m_popover->move(mapToGlobal(QPoint(width(), 0)));
    m_popover->show();
}

// Passes on the current moment including its time, unlike a calendar pick, which is set to noon.
void DateTextField::doSetToday()
{
    if (isLocked()) {
        if (m_popover)
            m_popover->hide();
        return;
    }
    if (!setBoundDate)
        return;
    setBoundDate(now());
    if (m_popover)
        m_popover->hide();
}

DatePopover::DatePopover(std::function<void()> willShow, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_willShow(std::move(willShow))
{
    setFrameShape(QFrame::StyledPanel);
}

// Runs at every showing, so a reused popup is prepared again each time. The callback must not be
// empty, since calling an empty std::function throws.
void DatePopover::showEvent(QShowEvent *event)
{
    m_willShow();
    QFrame::showEvent(event);
}

InfoDate::InfoDate(QObject *parent) : MxInfoPanel(parent) {}

InfoDate::~InfoDate()
{
    NotificationCenter::defaultCenter().removeObserver(m_highlight);
}

QWidget *InfoDate::loadView()
{
    QWidget *view = MxInfoPanel::loadView();
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 8, 0, 4);
    layout->setSpacing(4);
    auto *header = new QLabel(lc(QStringLiteral("Date")), content());
    header->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(header);
    m_field = new DateTextField(content());
    header->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("date"));
    layout->addWidget(m_field);

    // The calendar is made when the popup first shows: most documents are
    // shown without it.
    m_field->makePopover = [this] { return makePopover(); };

    // The QPointer becomes null when the panel is destroyed; these callbacks then report no lock
    // and no date, and write nothing.
    QPointer<InfoDate> self = this;
    m_field->isLocked = [self] { return self && self->isLocked(); };
    m_field->boundDate = [self]() -> std::optional<QDateTime> {
        const DocumentSchema *shown = self ? self->document() : nullptr;
        return shown ? dayDate(*shown) : std::nullopt;
    };
    m_field->setBoundDate = [self](const QDateTime &date) {
        if (self)
            self->writeDate(date);
    };
    connect(m_field, &QLineEdit::editingFinished, this, &InfoDate::commitText);

    // Measured last, once the header and the field are in the layout, because the view's height is
    // fixed to this value.
    const int height = content()->sizeHint().height();
    view->resize(view->width(), height);
    view->setFixedHeight(height);
    return view;
}

QFrame *InfoDate::makePopover()
{
    // The field is the popup's parent and so deletes it along with the calendar and button inside.
    m_popover = new DatePopover([this] { popoverWillShow(); }, m_field);
    auto *popoverLayout = new QVBoxLayout(m_popover);
    m_picker = new QCalendarWidget(m_popover);
    m_picker->setGridVisible(false);
    m_today = new QPushButton(lc(QStringLiteral("Today")), m_popover);
    popoverLayout->addWidget(m_picker);
    popoverLayout->addWidget(m_today, 0, Qt::AlignHCenter);
    connect(m_today, &QPushButton::clicked, m_field, &DateTextField::doSetToday);
    connect(m_picker, &QCalendarWidget::clicked, this, &InfoDate::datePickerChanged);
    return m_popover;
}

void InfoDate::addRepresentedObjectObservers()
{
    MxInfoPanel::addRepresentedObjectObservers();
    QPointer<DateTextField> field = m_field;
    // The handler holds only a guarded pointer to the field, so a notification that arrives after
    // the field is gone does nothing.
    m_highlight = NotificationCenter::defaultCenter().addObserver(
        QString(mx_shouldUpdateValueHighlights), nullptr, NotificationCenter::Delivery::Main,
        [field](const Notification &notification) {
            if (!field)
                return;
            if (const std::optional<QColor> color = highlightColor(notification.userInfo, QStringLiteral("date")))
                setFieldBackground(field, *color);
        });
}

void InfoDate::removeRepresentedObjectObservers()
{
    // The exchange leaves an empty token behind, so the destructor does not remove the same
    // observer a second time.
    NotificationCenter::defaultCenter().removeObserver(std::exchange(m_highlight, {}));
    MxInfoPanel::removeRepresentedObjectObservers();
}

void InfoDate::refresh()
{
    // Makes sure the view is loaded, since m_field is null until loadView() has run.
    view();
    const DocumentSchema *shown = document();
    if (!shown)
        return;
    // Text being typed is kept: only a field that has the focus and holds uncommitted changes is
    // left alone.
    if (!m_field->hasFocus() || !m_field->isModified()) {
        const std::optional<QDateTime> date = dayDate(*shown);
        m_field->setText(date ? m_field->textForDate(*date) : QString());
    }
    m_field->setReadOnly(isLocked());
}

void InfoDate::writeDate(const QDateTime &date)
{
    edit(lc(QStringLiteral("Date")), [&](DocumentSchema &document) { setDayDate(document, date); });
    refresh();
}

void InfoDate::commitText()
{
    const DocumentSchema *shown = document();
    if (!shown || !m_field->isModified())
        return;
    // Cleared before anything else because Return commits while the focus stays in the field,
    // where refresh() would skip a modified text. It also makes a second editingFinished, on
    // losing the focus, return early.
    m_field->setModified(false);
    const std::optional<QDateTime> typed = m_field->dateFromText(m_field->text());
    const std::optional<QDateTime> stored = dayDate(*shown);
    // Only the days are compared. If the document holds 5 March 09:30 and the text reads as 5
    // March at another time, nothing is edited and 09:30 stays; refresh() just rewrites the text
    // in its usual form.
    if ((typed ? std::optional<QDate>(typed->date()) : std::nullopt)
        == (stored ? std::optional<QDate>(stored->date()) : std::nullopt)) {
        refresh();
        return;
    }
    if (!edit(lc(QStringLiteral("Date")), [&](DocumentSchema &document) { setDayDate(document, typed); }))
        refresh();
    refresh();
}

void InfoDate::popoverWillShow()
{
    if (!m_picker)
        return;
    const DocumentSchema *shown = document();
    // Kept until the next showing, so that datePickerChanged() can tell a new day from the one
    // preselected here.
    m_originalDate = shown ? dayDate(*shown) : std::nullopt;
    m_picker->setSelectedDate(m_originalDate ? m_originalDate->date() : m_field->now().date());
}

void InfoDate::datePickerChanged(QDate picked)
{
    if (isLocked())
        return;
    // Clicking the preselected day writes nothing and leaves the popup open. Without a stored date
    // that day is today, which the today button can still write.
    const QDate unchanged = m_originalDate ? m_originalDate->date() : m_field->now().date();
    if (picked == unchanged)
        return;
    // The calendar gives only a day; noon leaves room on both sides, so a shift of a few hours
    // does not move it to a neighbouring day.
    writeDate(QDateTime(picked, QTime(12, 0)));
    if (m_popover)
        m_popover->hide();
}

} // namespace kelvara
