#include "gui/ui/MVTextView.h"

#include <QApplication>

namespace kelvara {

namespace {

// The text container's inset of 2 above and below, and the text origin
// moved 2 further down.
constexpr int kInset = 2;
constexpr int kOriginShift = 2;

} // namespace

MVTextView::MVTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(QApplication::font());
    document()->setDocumentMargin(0);
    setViewportMargins(0, kInset + kOriginShift, 0, kInset);
}

} // namespace kelvara
