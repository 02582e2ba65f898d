#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace kelvara {

// The label of a help link: the text, then a question-mark symbol; a click
// opens `url`. While the pointer is over it (when it reacts to hovering) the
// text and symbol take the accent colour and the symbol is fully opaque;
// otherwise they are in the text colour with the symbol at 25 %.
class HelpLink : public QLabel
{
    Q_OBJECT

public:
    HelpLink(const QString &text, const QString &url, bool showsSymbol, bool reactsToHover, bool semibold,
             QWidget *parent = nullptr);

    const QString &url() const { return m_url; }
    bool isHovering() const { return m_hovering; }
    const QString &plainText() const { return m_text; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void draw();

    QString m_text;
    QString m_url;
    bool m_showsSymbol;
    bool m_reactsToHover;
    bool m_hovering = false;
};

// A row of a library settings form: the label, which links to the anchor
// on the help page, and the row's control after it.
class AppHelpLabel : public QWidget
{
    Q_OBJECT

public:
    // `label` is already localised; the row takes `content`.
    AppHelpLabel(const QString &label, const QString &anchor, QWidget *content, QWidget *parent = nullptr);

    HelpLink *link() const { return m_link; }
    QWidget *content() const { return m_content; }

private:
    HelpLink *m_link;
    QWidget *m_content;
};

// A section of a library settings form: a semibold header that links to the
// help page, above a shaded box of rows (SettingsBlocks' group look). With
// `hasSection` the header shows the question-mark symbol and reacts to the
// pointer; without, it keeps its colour but still opens the page.
class AppHelpSection : public QWidget
{
    Q_OBJECT

public:
    // `url`: helpURL(anchor) or, for the help page itself, helpPageURL().
    AppHelpSection(const QString &label, const QString &url, bool hasSection, QWidget *parent = nullptr);

    // Adds a row (a thin line between rows).
    void addRow(QWidget *row);
    HelpLink *header() const { return m_header; }

private:
    HelpLink *m_header;
    QVBoxLayout *m_rows;
};

// A whole tab's section: the header linking to `anchor` of the help page,
// with the help symbol, over a shaded box holding `content`.
AppHelpSection *helpSectionAround(const QString &label, const QString &anchor, QWidget *content);

} // namespace kelvara
