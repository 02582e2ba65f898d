#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kelvara {

// What the loading screens show of a library's load: its message and the
// fraction of it done (none while that is unknown, shown as a spinner). The
// library's loading status publishes into the shared instance; the loading
// overlay and the password overlay show it and follow changed().
//
// Main thread only.
class LoadingStatusDisplay : public QObject
{
    Q_OBJECT

public:
    // Made on first use with the message "overlay.loading" and no progress.
    static LoadingStatusDisplay &shared();

    LoadingStatusDisplay();

    const QString &message() const { return m_message; }
    std::optional<double> progress() const { return m_progress; }
    void setStatus(const QString &message, std::optional<double> progress);

Q_SIGNALS:
    void changed();

private:
    QString m_message;
    std::optional<double> m_progress;
};

} // namespace kelvara
