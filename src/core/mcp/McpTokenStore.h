#pragma once

#include "core/foundation/types/Result.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvara {

// The error domain of storing the endpoint's token.
inline constexpr char kMcpTokenErrorDomain[] = "McpTokenStore";

// Where the endpoint's bearer token lives: one item of the secret service
// (service "de.morvane.kelvara.mcp", account "mcp-bearer-token"), or, when
// no secret service answers, a file readable by the user alone (mode 0600)
// in the application's data folder. The token is never logged.
//
// Main thread only: the secret service answers through the event loop; a
// call never blocks it and ends after at most the time limit.
class McpTokenStore : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The file used without a secret service; empty: the standard one.
        QString fallbackFile;
        // Whether to ask the secret service at all.
        bool useKeychain = true;
        // How long a question to the secret service may take.
        std::chrono::milliseconds keychainTimeout{5000};
    };

    explicit McpTokenStore(Options options, QObject *parent = nullptr);
    McpTokenStore() : McpTokenStore(Options{}) {}

    static QString mcpKeychainService();
    static QString standardFallbackFile();
    // 26 characters of the identifier alphabet from 16 random bytes.
    static QString generate();

    // The stored token, or nothing; `done` runs on the main thread.
    void loadMcpToken(std::function<void(std::optional<QString>)> done);
    // Keeps `token`; the error when neither the secret service nor the file
    // takes it.
    void storeMcpToken(const QString &token, std::function<void(Result<void>)> done);
    // The stored token, or a new one made and stored when there is none;
    // the error when the new one could not be stored. `done` runs on the
    // main thread.
    void loadOrCreateMcpToken(std::function<void(Result<QString>)> done);

    // The file form, usable without an event loop.
    std::optional<QString> readFile() const;
    Result<void> writeFile(const QString &token) const;

private:
    Options m_options;
};

} // namespace kelvara
