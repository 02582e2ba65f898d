#pragma once

#include "core/foundation/threading/MxNotificationObserver.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace kelvara {

class Library;

// Calls `changed` whenever a record of the given kinds ("SettingsSchema",
// "LocalSchema") changes in the library's main context: an edit made here or
// anywhere else in the program, and a change that sync applied from another
// device. A settings tab redraws with it. Main thread.
class LibraryRecordWatch final : public QObject
{
    Q_OBJECT
public:
    LibraryRecordWatch(const std::shared_ptr<Library> &library, QStringList entities,
                       std::function<void()> changed, QObject *parent);

private:
    const QStringList m_entities;
    const std::function<void()> m_changed;
    MxNotificationObserver m_reloads{QStringLiteral("LibraryRecordWatch")};
};

} // namespace kelvara
