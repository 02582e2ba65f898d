#include "gui/ui/WebViews.h"

namespace kelvara {

namespace {

WebViews::Source &sourceStorage()
{
    static WebViews::Source source;
    return source;
}

} // namespace

void WebViews::setSource(Source source)
{
    sourceStorage() = std::move(source);
}

WebViews *WebViews::get()
{
    const Source &source = sourceStorage();
    return source ? source() : nullptr;
}

} // namespace kelvara
