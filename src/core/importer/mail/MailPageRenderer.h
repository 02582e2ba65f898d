#pragma once

#include <QByteArray>

#include <optional>

namespace kelvara {

// A simple PDF of a mail's HTML page, drawn by Qt's rich-text engine. The page
// runs no script and loads nothing: images come only from data URLs inside
// the page, so a mail never reads a local file or tells a server that it was
// opened. Any thread (needs a QGuiApplication for its fonts).
namespace MailPageRenderer {

// The PDF of the UTF-8 HTML page; nothing when no page could be drawn.
std::optional<QByteArray> render(const QByteArray &html);

} // namespace MailPageRenderer

} // namespace kelvara
