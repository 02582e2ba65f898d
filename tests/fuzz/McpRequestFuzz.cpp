// Fuzz target: one request to the assistant's endpoint as a client on this
// machine may send it. The first line of the input is the header block
// ("Name: value" pairs separated by ";"), the rest the body; the token is
// right unless the headers replace it. Tools run without a library.
#include "core/mcp/McpHttpBridge.h"

#include <QCoreApplication>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const kelvara::McpHttpBridge bridge([] {
        kelvara::McpHttpBridge::Options options;
        options.token = "0123456789abcdefghjkmnpqrt";
        options.settings = [] { return kelvara::McpAccessSettings{true, false}; };
        options.dispatcherHooks.settings = options.settings;
        return options;
    }());

    const std::string input(reinterpret_cast<const char *>(data), size);
    const auto newline = input.find('\n');
    kelvara::McpHttpRequest request;
    request.method = "POST";
    request.headers.emplace("Authorization", "Bearer 0123456789abcdefghjkmnpqrt");
    request.headers.emplace("Host", "127.0.0.1:28282");
    request.headers.emplace("Accept", "application/json, text/event-stream");
    request.headers.emplace("Content-Type", "application/json");
    const std::string head = input.substr(0, newline);
    std::size_t start = 0;
    while (start < head.size()) {
        const auto end = head.find(';', start);
        const std::string field = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (const auto colon = field.find(':'); colon != std::string::npos) {
            request.headers.erase(field.substr(0, colon));
            request.headers.emplace(field.substr(0, colon), field.substr(colon + 1));
        } else if (!field.empty()) {
            request.method = field;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    request.body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    (void)bridge.processRequest(request);
    return 0;
}
