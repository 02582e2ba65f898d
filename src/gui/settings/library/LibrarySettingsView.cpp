/*
 * Builds the settings screen once and then swaps only the form inside it. Each choice of a tab
 * goes through selectTab(), which restyles the buttons, has clearForm() write pending input and
 * delete the old form, and then makes a new form if the library is still usable. The library's
 * closing signal also leads to clearForm(), so input is written out before the form goes. The
 * warning mark is independent of the selection and changes only through refreshLogMark().
 */
#include "gui/settings/library/LibrarySettingsView.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/library/Library.h"
#include "core/library/UserLogStore.h"
#include "core/model/SettingsSchema.h"
#include "gui/settings/library/GeneralSettingsView.h"
#include "gui/settings/library/LogSettingsView.h"
#include "gui/settings/library/ObservedFoldersSettingsView.h"
#include "gui/settings/library/PropertiesSettingsView.h"
#include "gui/settings/library/SepaSettingsView.h"
#include "gui/settings/library/TemplatesSettingsView.h"
#include "gui/settings/library/TypedEditCommit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvara {
namespace {

constexpr int kFormWidth = 560;

QStyle::StandardPixmap tabSymbol(LibrarySettingsTab tab)
{
    // No default label, so that a compiler can warn when a new tab is not handled here; log leaves
    // the switch and takes the return below it.
    switch (tab) {
    case LibrarySettingsTab::general:
        return QStyle::SP_FileDialogInfoView;
    case LibrarySettingsTab::properties:
        return QStyle::SP_FileDialogListView;
    case LibrarySettingsTab::observedFolders:
        return QStyle::SP_DirIcon;
    case LibrarySettingsTab::banking:
        return QStyle::SP_DriveHDIcon;
    case LibrarySettingsTab::templates:
        return QStyle::SP_FileIcon;
    case LibrarySettingsTab::log:
        break;
    }
    return QStyle::SP_FileDialogContentsView;
}

// Returns a new form without a parent; inserting it into m_formLayout gives it one. The caller
// makes sure that the library is there and not closing.
QWidget *makeTabForm(LibrarySettingsTab tab, const std::shared_ptr<Library> &library)
{
    switch (tab) {
    case LibrarySettingsTab::general:
        return new GeneralSettingsView(library);
    case LibrarySettingsTab::properties:
        return new PropertiesSettingsView(library);
    case LibrarySettingsTab::observedFolders:
        return new ObservedFoldersSettingsView(library);
    case LibrarySettingsTab::banking:
        return new SepaSettingsView(library);
    case LibrarySettingsTab::templates:
        return new TemplatesSettingsView(library);
    case LibrarySettingsTab::log:
        break;
    }
    return new LogSettingsView(library);
}

} // namespace

LibrarySettingsView::LibrarySettingsView(const std::shared_ptr<Library> &library, QWidget *parent)
    : QWidget(parent), m_library(library)
{
    setObjectName(QStringLiteral("librarySettings"));
    // A null library passes both tests without a log entry, and the screen is then built with an
    // empty form area.
    if (library && !library->moc())
        log.error(QStringLiteral("Assertion failed: Library must have a moc"));
    else if (const SettingsSchema *settings = library ? library->settingsShare() : nullptr)
        log.info(QStringLiteral("LibrarySettingsView: SettingsSchema ") + settings->uid().value_or(QString()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *title = new QLabel(lc(QStringLiteral("s.library.title")), this);
    title->setObjectName(QStringLiteral("librarySettingsTitle"));
    QFont font = title->font();
    // Doubles the default size: a 13 point font becomes 26 points.
    font.setPointSizeF(font.pointSizeF() * 26.0 / 13.0);
    font.setBold(true);
    title->setFont(font);
    title->setContentsMargins(0, 20, 0, 8);
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 0, 16, 12);
    bar->setSpacing(2);
    bar->addStretch(1);
    for (LibrarySettingsTab tab : allLibrarySettingsTabs())
        bar->addWidget(makeTabButton(tab));
    bar->addStretch(1);
    layout->addLayout(bar);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("librarySettingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always shown, the width left for the form stays the same for short and long
    // tabs, so the centred column does not shift.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_formArea = new QWidget;
    auto *row = new QHBoxLayout(m_formArea);
    row->setContentsMargins(20, 20, 20, 26);
    row->addStretch(1);
    auto *column = new QWidget(m_formArea);
    // The fixed-width column sits between two equal stretches, which keeps it centred however wide
    // the window is.
    column->setFixedWidth(kFormWidth);
    m_formLayout = new QVBoxLayout(column);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch stays the last item, since selectTab() inserts the form at index 0. It takes
    // the spare height and keeps a short form at the top.
    m_formLayout->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    scroll->setWidget(m_formArea);
    layout->addWidget(scroll, 1);

    if (library) {
        // With this view as the context object, the connection ends when the view is destroyed.
        // After closing has removed the form, closed finds none and does nothing.
        connect(library.get(), &Library::libraryStateDidChange, this, [this](LibraryState state) {
            if (state == LibraryState::closing || state == LibraryState::closed)
                clearForm();
        });
    }
    // Both calls come last: selectTab() needs the buttons and m_formLayout, and refreshLogMark()
    // needs the label that makeTabButton() creates for the log tab.
    selectTab(LibrarySettingsTab::general);
    refreshLogMark();
}

QToolButton *LibrarySettingsView::makeTabButton(LibrarySettingsTab tab)
{
    auto *button = new QToolButton(this);
    button->setObjectName(librarySettingsTabRawValue(tab));
    button->setText(lc(librarySettingsTabTitleKey(tab)));
    button->setIcon(style()->standardIcon(tabSymbol(tab)));
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setMinimumWidth(56);
    // The lambda keeps its own copy of the tab, so each button selects the tab it was made for.
    connect(button, &QToolButton::clicked, this, [this, tab] { selectTab(tab); });
    m_buttons.insert(tab, button);
    // The mark is a child of the button and in no layout, so it is placed by hand, just right of
    // the middle: a size hint 60 wide gives x = 60 / 2 + 6 = 36. It starts hidden until
    // refreshLogMark() finds problems.
    if (tab == LibrarySettingsTab::log) {
        m_logMark = new QLabel(QStringLiteral("\u26A0\uFE0F"), button);
        m_logMark->setObjectName(QStringLiteral("logWarningMark"));
        QFont font = m_logMark->font();
        font.setPointSize(10);
        m_logMark->setFont(font);
        m_logMark->adjustSize();
        m_logMark->move(button->sizeHint().width() / 2 + 6, 0);
        m_logMark->hide();
    }
    return button;
}

// Brings all buttons in line with m_selected, which must be set before. A click toggles a
// checkable button by itself, so clicking the selected tab would uncheck it; setChecked() here
// puts that right, and it emits no clicked signal that could lead back to selectTab().
void LibrarySettingsView::styleTabButtons()
{
    const QString accent = palette().color(QPalette::Highlight).name();
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const bool selected = it.key() == m_selected;
        it.value()->setChecked(selected);
        QFont font = it.value()->font();
        font.setPointSize(10);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        it.value()->setFont(font);
        it.value()->setStyleSheet(
            selected ? QStringLiteral("QToolButton { background: %1; color: white; border-radius: 8px; padding: 8px 6px; }")
                           .arg(accent)
                     : QStringLiteral("QToolButton { background: transparent; border-radius: 8px; padding: 8px 6px; }"));
    }
}

void LibrarySettingsView::selectTab(LibrarySettingsTab tab)
{
    m_selected = tab;
    styleTabButtons();
    // The old form goes before the library is tested, so a tab chosen after closing still changes
    // the selection but leaves the area empty. Choosing the current tab again also replaces its
    // form.
    clearForm();
    const std::shared_ptr<Library> library = m_library.lock();
    if (!library || !library->moc() || library->isClosing())
        return;
    m_form = makeTabForm(tab, library);
    m_formLayout->insertWidget(0, m_form);
    m_form->show();
}

void LibrarySettingsView::clearForm()
{
    if (!m_form)
        return;
    // What is typed and not written yet is written before the fields go
    // (another tab chosen, the library closing).
    TypedEditCommit::commitAll(m_form);
    // Deleted at once, not later, so the old form is out of the layout before selectTab() inserts
    // the next. The QPointer becomes null by itself, which makes a second call harmless.
    delete m_form.data();
}

void LibrarySettingsView::refreshLogMark()
{
    const std::shared_ptr<Library> library = m_library.lock();
    // A library that is gone and a count that is not available both give 0, which hides the mark.
    const qint64 problems = library ? userLogProblemCount(*library).value_or(0) : 0;
    m_logMark->setVisible(problems > 0);
}

bool LibrarySettingsView::showsLogMark() const
{
    // Asks isHidden() rather than isVisible(), because isVisible() is also false while the window
    // itself is not on screen.
    return !m_logMark->isHidden();
}

} // namespace kelvara
