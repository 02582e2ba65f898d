#pragma once

class QWidget;

namespace kelvara {

// Tags: a whole number that a widget carries so that code finds it in its
// window without holding a pointer to it (the focused field of a form, the
// parts of a row made from a template). The tag is the widget's property
// "tag": a declared Q_PROPERTY (MVTextView has one) or a dynamic property
// set from code or an interface description. A widget without one has the
// tag 0, which marks no widget. Main thread only.

int viewTag(const QWidget *view);
void setViewTag(QWidget *view, int tag);

// `root` itself when it carries `tag`, else the first of its descendants
// that does, depth first in the order the children were added (windows of
// their own included, as they are children too). Null for tag 0, a null
// root or when nothing carries the tag.
QWidget *viewWithTag(QWidget *root, int tag);

} // namespace kelvara
