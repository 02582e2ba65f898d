#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace kelvara {

// The error that reading a library package and finishing its load throw.
// Shown through mxPresentError(): every case has the description of
// "library.error.title"; the failure reason and the recovery suggestion
// (when there is one) come from the table in DocumentReadError.cpp, all
// looked up in the user's translation table.
//
// A plain value; any thread.
class DocumentReadError : public std::exception
{
public:
    // The raw values are the error codes shown to the user.
    enum class Case {
        shouldNotOpen = 0,
        invalidFormat = 1,
        newerVersionRequired = 2,
        internalDatabase = 3,
        internalDatabaseNoRepair = 4,
        workspaceNotCreated = 5,
        // "info.json" names no encryption while the package's transactions
        // are stored sealed: a peer rewrote it without its encryption block.
        encryptionMissing = 6,
    };

    static constexpr char kDomain[] = "DocumentReadError";

    explicit DocumentReadError(Case c) : m_case(c) {}

    Case kind() const { return m_case; }
    int code() const { return int(m_case); }

    QString errorDescription() const;
    QString failureReason() const;
    std::optional<QString> recoverySuggestion() const;

    // The case's name ("invalidFormat").
    const char *what() const noexcept override;

private:
    Case m_case;
};

} // namespace kelvara
