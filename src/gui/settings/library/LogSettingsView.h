#pragma once

#include "core/library/UserLogStore.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvara {

class Library;

// The filter of the log tab, by the lowest grade shown.
enum class UserLogFilter { all, warnAndError, errorOnly };

// The "log" tab of the library settings: the library's activity log, oldest
// first, filtered by grade; a row shows its date and time (the time alone
// when the row above, in the filtered list, is of the same day), its message
// and, when the entry carries a URL, a help link. Verify runs the library's
// integrity check (one at a time; its findings arrive as entries), Support
// opens the support form, Clear empties the log. Main thread.
class LogSettingsView final : public QWidget
{
    Q_OBJECT
public:
    // What the support button asks for: the form's message, hint, category,
    // whether the preferences are attached, and the conversation thread.
    using SupportFormRequest = std::function<void(const QString &body, const QString &hint, const QString &category,
                                                  bool includePreferences, const std::optional<QString> &threadId)>;
    // The program's support form; the button does nothing while none is set.
    static void setSupportForm(SupportFormRequest show);

    explicit LogSettingsView(std::shared_ptr<Library> library, QWidget *parent = nullptr);

    UserLogFilter filter() const { return m_filter; }
    void setFilter(UserLogFilter filter);
    // Starts the library's integrity check unless one started here still runs.
    void verify();
    bool isVerifying() const { return m_verifying; }

    QTableWidget &list() const { return *m_list; }
    QLabel &emptyText() const { return *m_empty; }
    QPushButton &verifyButton() const { return *m_verify; }
    QPushButton &supportButton() const { return *m_support; }
    QPushButton &clearButton() const { return *m_clear; }

    // The link column of the list.
    static constexpr int linkColumn = 3;

private:
    void redraw();
    void updateButtons();

    std::weak_ptr<Library> m_library;
    std::weak_ptr<UserLogStore> m_store;
    UserLogFilter m_filter = UserLogFilter::all;
    bool m_verifying = false;
    QPushButton *m_verify = nullptr;
    QPushButton *m_support = nullptr;
    QPushButton *m_clear = nullptr;
    QButtonGroup *m_filters = nullptr;
    QTableWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace kelvara
