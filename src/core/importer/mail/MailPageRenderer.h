#pragma once

#include "core/foundation/data/HTMLResources.h"

#include <QByteArray>

#include <optional>

namespace kelvara {

// A simple PDF of a mail's HTML page, drawn by Qt's rich-text engine. The page
// runs no script and loads nothing: images come only from data URLs inside
// the page and from the page's own resources, so a mail never reads a local
// file or tells a server that it was opened. Any thread (needs a
// QGuiApplication for its fonts).
namespace MailPageRenderer {

// The PDF of the UTF-8 HTML page with its resources; nothing when no page
// could be drawn.
std::optional<QByteArray> render(const QByteArray &html, const HTMLResources &resources = {});

} // namespace MailPageRenderer

} // namespace kelvara
