/*
 * Makes the widgets and layouts that give the settings panes their common look. A pane calls
 * makeScreen() for its column, puts rows and dividers into a content widget, wraps that with
 * makeGroup() and adds the group to the column. Nothing is kept between calls. Rows, groups,
 * dividers and footer labels are made without a parent, so they belong to the caller until a
 * layout takes them in.
 */
#include "gui/settings/SettingsBlocks.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvara::SettingsBlocks {

// Installs a layout on the pane, which must not have one yet. The layout returned is the inner
// column's, not the pane's own.
QVBoxLayout *makeScreen(QWidget *pane)
{
    auto *outer = new QHBoxLayout(pane);
    outer->setContentsMargins(30, 22, 30, 26);
    auto *column = new QWidget(pane);
    column->setFixedWidth(480);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(22);
    // The alignment holds the column in the top left corner when the pane is larger than it.
    outer->addWidget(column, 0, Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

// The group takes over `content` and `headerToggle` as child widgets. With an empty footer
// `footerLabel` is not written, so the caller should set its pointer beforehand.
QWidget *makeGroup(const QString &header, QCheckBox *headerToggle, QWidget *content, const QString &footer,
                   QLabel **footerLabel)
{
    auto *group = new QWidget;
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    if (!header.isEmpty() || headerToggle) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(8);
        if (!header.isEmpty()) {
            auto *title = new QLabel(header);
            QFont font = title->font();
            font.setBold(true);
            title->setFont(font);
            row->addWidget(title);
            // The header is a separate label, so the switch needs the text as its own name for
            // screen readers.
            if (headerToggle)
                headerToggle->setAccessibleName(header);
        }
        row->addStretch(1);
        if (headerToggle)
            row->addWidget(headerToggle);
        layout->addLayout(row);
    }
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("settingsGroupBox"));
    // The id selector limits the style to this frame; a bare rule would also shade the widgets
    // inside it.
    box->setStyleSheet(QStringLiteral("#settingsGroupBox { background: rgba(128, 128, 128, 24); border-radius: 8px; }"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 4, 14, 4);
    boxLayout->setSpacing(0);
    boxLayout->addWidget(content);
    layout->addWidget(box);
    if (!footer.isEmpty()) {
        QLabel *label = makeFooterText(footer);
        label->setContentsMargins(4, 0, 6, 0);
        QFont font = label->font();
        // Scales the footer with the default font instead of fixing its size: 13 points become 11.
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
        label->setFont(font);
        layout->addWidget(label);
        if (footerLabel)
            *footerLabel = label;
    }
    return group;
}

QWidget *makeRow(const QString &title, QWidget *trailing)
{
    auto *row = new QWidget;
    row->setMinimumHeight(34);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *label = new QLabel(title);
    // As the label's buddy, `trailing` gets the focus when the title holds an "&" shortcut.
    label->setBuddy(trailing);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(trailing);
    return row;
}

QWidget *makeToggleRow(const QString &title, QCheckBox *toggle)
{
    toggle->setAccessibleName(title);
    return makeRow(title, toggle);
}

QWidget *makeDivider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *makeFooterText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    // A palette role, not a fixed colour, so the text follows a change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(true);
    return label;
}

} // namespace kelvara::SettingsBlocks
