#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace kelvara {

class SFPrintDocument;

// The preview of a print document: its pages as white sheets with a soft
// shadow, stacked as the document lays them out (one point, one pixel).
// Only pages in the visible area are painted. The view grows when the
// document refreshes its frame; keys scroll the enclosing scroll area.
//
// Main thread only.
class SFPrintDocumentView : public QWidget
{
    Q_OBJECT

public:
    explicit SFPrintDocumentView(QWidget *parent = nullptr);

    SFPrintDocument *document() const;
    // Shows `document` (null: nothing); it starts rendering when not done.
    void setDocument(SFPrintDocument *document);
    // Makes a scroll area show this view, centred when smaller.
    void addToScrollArea(QScrollArea &area);

    // How many pages the last paint drew (the visible ones).
    int pagesPaintedLastTime() const { return m_pagesPainted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh(QSizeF size);

    QPointer<SFPrintDocument> m_document;
    int m_pagesPainted = 0;
};

} // namespace kelvara
