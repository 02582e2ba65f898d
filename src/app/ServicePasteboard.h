#pragma once

#include <QString>

#include <memory>

class QMimeData;

namespace kelvara {

// The choice of the Services entry (importing the clipboard): which of two
// pasteboards it imports. The service pasteboard is the clipboard; the drag
// pasteboard is the content of the last drag the application received.
//
// When both pasteboards name the same URL ("public.url": the first URL of
// "text/uri-list"), or neither names one, the drag pasteboard is taken;
// otherwise the URL names decide ("public.url-name": the title of
// "text/x-moz-url"): the same name, or none on both, means the drag
// pasteboard, different ones the service pasteboard. A drag pasteboard that
// holds nothing is never taken (there is none before the first drag).

enum class ServicePasteboardChoice {
    service,
    drag,
};

// The first URL the data offers ("text/uri-list"); empty when none.
QString pasteboardURLText(const QMimeData *data);
// The title that goes with the URL ("text/x-moz-url": URL and title on two
// lines, UTF-16); empty when none.
QString pasteboardURLName(const QMimeData *data);

// The choice, with its log line ("#openService ...").
ServicePasteboardChoice chooseServicePasteboard(const QMimeData *service, const QMimeData *drag);

// A copy of every format of `data`, to hand over after the pasteboard has
// changed; empty data when there is none.
std::shared_ptr<QMimeData> copyMimeData(const QMimeData *data);

// A short description for the log: "<formats>" or "nil".
QString describeMimeData(const QMimeData *data);

} // namespace kelvara
