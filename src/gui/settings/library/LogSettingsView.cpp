/*
 * Shows the activity log as a table that is rebuilt from the store instead of being edited in
 * place. The store's changed signal and setFilter() both lead to redraw(), which fetches the
 * entries for the current filter, fills the rows and ends with updateButtons(). The integrity
 * check reports its end through a callback, which only frees the verify button. Library and store
 * are held weakly, so each use locks them first and copes with their absence.
 */
#include "gui/settings/library/LogSettingsView.h"

#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/sync/LibraryIntegrityCheck.h"
#include "gui/settings/library/AppHelp.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kelvara {
namespace {

// The one request shared by all log views. As a local static it is created on first use, so
// setSupportForm() may be called before any view exists.
LogSettingsView::SupportFormRequest &supportForm()
{
    static LogSettingsView::SupportFormRequest show;
    return show;
}

// Turns the filter into the lowest level to ask the store for; no value means no lower limit.
std::optional<UserLogLevel> minimumLevel(UserLogFilter filter)
{
    switch (filter) {
    case UserLogFilter::all:
        return std::nullopt;
    case UserLogFilter::warnAndError:
        return UserLogLevel::warn;
    case UserLogFilter::errorOnly:
        return UserLogLevel::error;
    }
    return std::nullopt;
}

// Medium time: hours, minutes and seconds in the user's order.
QString timeText(const QTime &time)
{
    // The long format also names the time zone, as in "HH:mm:ss t". Removing the t and trimming
    // leaves "HH:mm:ss", so the text reads like 14:05:09, while an AM/PM marker stays.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(u't');
    return QLocale().toString(time, format.trimmed());
}

QString fullText(const QDateTime &date)
{
    return QLocale().toString(date.date(), QLocale::ShortFormat) + u' ' + timeText(date.time());
}

QIcon gradeIcon(UserLogLevel level)
{
    switch (level) {
    case UserLogLevel::info:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case UserLogLevel::warn:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case UserLogLevel::error:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    return {};
}

// The tints have an alpha of 26 out of 255, about a tenth, so the text on them stays readable.
// Info rows get no tint.
QColor gradeBackground(UserLogLevel level)
{
    switch (level) {
    case UserLogLevel::info:
        return Qt::transparent;
    case UserLogLevel::warn:
        return QColor(255, 149, 0, 26);
    case UserLogLevel::error:
        return QColor(255, 59, 48, 26);
    }
    return Qt::transparent;
}

} // namespace

void LogSettingsView::setSupportForm(SupportFormRequest show) { supportForm() = std::move(show); }

// The library is copied into m_library and not moved, because the initialiser of m_store still
// reads it afterwards.
LogSettingsView::LogSettingsView(std::shared_ptr<Library> library, QWidget *parent)
    : QWidget(parent), m_library(library), m_store(library ? library->userLog() : nullptr)
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 8, 0, 8);
    contentLayout->setSpacing(8);

    auto *actions = new QHBoxLayout;
    m_verify = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton),
                               lc(QStringLiteral("s.log.verify")));
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    connect(m_verify, &QPushButton::clicked, this, &LogSettingsView::verify);
    m_support = new QPushButton(lc(QStringLiteral("s.log.support")));
    m_support->setObjectName(QStringLiteral("supportButton"));
    connect(m_support, &QPushButton::clicked, this, [] {
        // Looked up at each click, so a form that is set after this view was built is used too.
        if (supportForm())
            supportForm()(QString(), QString(), QStringLiteral("support"), true, std::nullopt);
    });
    actions->addWidget(m_verify);
    actions->addWidget(m_support);
    actions->addStretch(1);
    contentLayout->addLayout(actions);

    auto *filterRow = new QHBoxLayout;
    auto *segments = new QWidget;
    segments->setAccessibleName(lc(QStringLiteral("s.log.filter")));
    segments->setMaximumWidth(300);
    auto *segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    m_filters = new QButtonGroup(this);
    const struct
    {
        UserLogFilter filter;
        const char *name;
        const char *key;
    } filters[] = {
        {UserLogFilter::all, "all", "s.log.filter.all"},
        {UserLogFilter::warnAndError, "warnAndError", "s.log.filter.warnError"},
        {UserLogFilter::errorOnly, "errorOnly", "s.log.filter.error"},
    };
    for (const auto &choice : filters) {
        auto *button = new QPushButton(lc(QString::fromLatin1(choice.key)));
        button->setObjectName(QStringLiteral("filter_") + QString::fromLatin1(choice.name));
        button->setCheckable(true);
        button->setChecked(choice.filter == m_filter);
        // The filter's number is the button's id. The click handler casts the id back to a filter,
        // and setFilter() finds the button by it.
        m_filters->addButton(button, int(choice.filter));
        segmentsLayout->addWidget(button);
    }
    filterRow->addWidget(segments);
    m_filters->setExclusive(true);
    connect(m_filters, &QButtonGroup::idClicked, this, [this](int id) { setFilter(UserLogFilter(id)); });
    filterRow->addStretch(1);
    m_clear = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_TrashIcon), lc(QStringLiteral("s.log.clear")));
    m_clear->setObjectName(QStringLiteral("clearButton"));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        // The table is not touched here; it is redrawn when the store emits changed.
        if (const std::shared_ptr<UserLogStore> store = m_store.lock())
            store->clear();
    });
    filterRow->addWidget(m_clear);
    contentLayout->addLayout(filterRow);

    // The columns are grade icon, date, message and help link; the last is linkColumn.
    m_list = new QTableWidget(0, 4);
    m_list->setObjectName(QStringLiteral("logList"));
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(true);
    m_list->setColumnWidth(0, 24);
    m_list->setColumnWidth(1, 150);
    m_list->setColumnWidth(linkColumn, 24);
    // The message column takes the width the others leave, and its text wraps there. Row heights
    // follow the contents, so a wrapped message is shown in full.
    m_list->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->setMinimumHeight(320);
    contentLayout->addWidget(m_list, 1);
    m_empty = new QLabel(lc(QStringLiteral("s.log.empty")));
    m_empty->setObjectName(QStringLiteral("logEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 40, 0, 40);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    contentLayout->addWidget(m_empty);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(helpSectionAround(lc(QStringLiteral("s.log.header")), QStringLiteral("logs"), content), 1);

    // Without a store nothing is connected, and the view keeps showing the empty text.
    if (const std::shared_ptr<UserLogStore> store = m_store.lock())
        connect(store.get(), &UserLogStore::changed, this, &LogSettingsView::redraw);
    // Needs every widget above: this first run also decides whether the table or the empty text
    // shows and which buttons are enabled.
    redraw();
}

void LogSettingsView::setFilter(UserLogFilter filter)
{
    m_filter = filter;
    // For calls from code, where no click has checked the button. setChecked() does not emit
    // idClicked, so this does not come back to setFilter().
    if (QAbstractButton *button = m_filters->button(int(filter)))
        button->setChecked(true);
    redraw();
}

void LogSettingsView::verify()
{
    const std::shared_ptr<Library> library = m_library.lock();
    if (m_verifying || !library)
        return;
    // Set before the check starts, so the flag ends up false even if the callback should run
    // before the call returns.
    m_verifying = true;
    updateButtons();
    // The view can be deleted while the check runs, for example when another tab is chosen. The
    // QPointer is then null and the callback does nothing.
    verifyLibraryIntegrity(library, [self = QPointer<LogSettingsView>(this)] {
        if (!self)
            return;
        self->m_verifying = false;
        self->updateButtons();
    });
}

void LogSettingsView::updateButtons()
{
    const std::shared_ptr<UserLogStore> store = m_store.lock();
    m_verify->setEnabled(!m_verifying && !m_library.expired());
    // Asks the store and not the filtered table, so Clear can be enabled while the filter hides
    // every entry.
    m_clear->setEnabled(store && !store->entries().isEmpty());
}

void LogSettingsView::redraw()
{
    const std::shared_ptr<UserLogStore> store = m_store.lock();
    const QList<UserLogEntry> shown = store ? store->entries(minimumLevel(m_filter)) : QList<UserLogEntry>();
    // Going through zero rows drops the old items and cell widgets. Otherwise a help link could
    // stay on a row whose new entry has no URL.
    m_list->setRowCount(0);
    m_list->setRowCount(int(shown.size()));
    for (int row = 0; row < shown.size(); ++row) {
        const UserLogEntry &entry = shown.at(row);
        // Compares with the row above in the filtered list. Entries of Monday 23:59, Tuesday 00:01
        // and Tuesday 00:05 show a full date, a full date and a time alone; if the filter hides
        // the second, the third shows its date.
        const bool sameDay = row > 0 && shown.at(row - 1).date.date() == entry.date.date();
        const QColor background = gradeBackground(entry.level);
        auto *grade = new QTableWidgetItem(gradeIcon(entry.level), QString());
        auto *date = new QTableWidgetItem(sameDay ? timeText(entry.date.time()) : fullText(entry.date));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Scales with the table's font: 13 points in the table give 11 points here.
        mono.setPointSizeF(m_list->font().pointSizeF() * 11.0 / 13.0);
        date->setFont(mono);
        date->setForeground(palette().color(QPalette::PlaceholderText));
        auto *message = new QTableWidgetItem(entry.message);
        for (QTableWidgetItem *item : {grade, date, message}) {
            item->setBackground(background);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
        m_list->setItem(row, 0, grade);
        m_list->setItem(row, 1, date);
        m_list->setItem(row, 2, message);
        // The link cell gets an item even without a link, so that the tint covers the whole row.
        auto *linkItem = new QTableWidgetItem;
        linkItem->setBackground(background);
        m_list->setItem(row, linkColumn, linkItem);
        // Only a value stored as a QUrl makes a link; an address stored as plain text does not.
        if (entry.userInfo.typeId() == QMetaType::QUrl) {
            const QUrl url = entry.userInfo.toUrl();
            auto *link = new QLabel(QStringLiteral("<a href=\"%1\">?</a>").arg(url.toString().toHtmlEscaped()));
            link->setObjectName(QStringLiteral("helpLink"));
            link->setOpenExternalLinks(true);
            link->setToolTip(url.toString());
            m_list->setCellWidget(row, linkColumn, link);
        }
    }
    // Either the table or the empty text is visible, never both.
    m_list->setVisible(!shown.isEmpty());
    m_empty->setVisible(shown.isEmpty());
    updateButtons();
}

} // namespace kelvara
