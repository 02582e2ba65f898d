/*
 * Keeps a source function and a notification client pointer in function-local statics, shared by
 * the whole process. get() asks the source anew at each call and gives null until one is set; the
 * client is not owned here.
 */
#include "gui/ui/WebViews.h"

namespace kelvara {

namespace {

WebViews::Source &sourceStorage()
{
    static WebViews::Source source;
    return source;
}

DesktopNotificationClient *&notificationStorage()
{
    static DesktopNotificationClient *client = nullptr;
    return client;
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

void WebViews::setDesktopNotifications(DesktopNotificationClient *client)
{
    notificationStorage() = client;
}

DesktopNotificationClient *WebViews::desktopNotifications()
{
    return notificationStorage();
}

} // namespace kelvara
