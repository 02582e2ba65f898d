// The built program's assistant endpoint, driven by the official MCP client
// (Node.js, the SDK pinned in tests/mcp-client and installed with `npm ci`
// into the test's folder), on a bus of the program's own: once without a
// secret service (the token then lives in a file of the user's), once with
// an unlocked keyring. The token outlives a restart.
#include "ExportFixture.h"
#include "PrivateSessionBus.h"
#include "ProgramHome.h"
#include "ScreenWords.h"
#include "VirtualDisplay.h"
#include "support/ConnectionFlood.h"
#include "support/StreamingClients.h"
#include "support/storage/Package.h"
#include "support/sync/Device.h"
#include "support/FreePort.h"
#include "support/SlowDisk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace kelvara {
namespace {

using test::PrivateSessionBus;

using test::ProgramHome;
using test::freePort;

class McpEndpointProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::Device device(package.url(), package.storage);
        device.edit([&] { test::fillExportFixture(*device.moc); });
        port = freePort();
        home.setDefault(QStringLiteral("MVPrefLastOpenDocumentURL"), package.url().toString());
        home.setDefault(QStringLiteral("McpServerEnabled"), true);
        home.setDefault(QStringLiteral("McpServerPort"), port);
        writeFiles();
    }

    void writeFiles()
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(20, 20, 100, 60, Qt::darkBlue);
        ASSERT_TRUE(image.save(home.path(QStringLiteral("photo.png")), "PNG"));
        for (const auto &[name, text] : {std::pair(QStringLiteral("scan.pdf"), QStringLiteral("Invoice 4711")),
                                         std::pair(QStringLiteral("other.pdf"), QStringLiteral("Invoice 815"))}) {
            QPdfWriter pdf(home.path(name));
            QPainter painter(&pdf);
            painter.drawText(QPointF(100, 100), text);
        }
    }

    // Installs the pinned packages of `sourceDir` (its package.json, lock
    // file and scripts) into the folder `name` of the home; skips the test
    // with npm's words when they cannot be had.
    void installPackages(const QString &sourceDir, const QString &name, QString &folder)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty())
            GTEST_SKIP() << "Node.js and npm are needed for the official MCP client";
        const QDir source(sourceDir);
        folder = home.path(name);
        QDir().mkpath(folder);
        for (const QString &file : source.entryList({QStringLiteral("*.json"), QStringLiteral("*.mjs")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(source.filePath(file), QDir(folder).filePath(file))) << file.toStdString();
        QProcess npm;
        npm.setWorkingDirectory(folder);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // One cache per build folder: the registry is asked once, later
        // runs install from the cache.
        environment.insert(QStringLiteral("npm_config_cache"), QStringLiteral(KELVARA_NPM_CACHE_DIR));
        npm.setProcessEnvironment(environment);
        npm.setProcessChannelMode(QProcess::MergedChannels);
        npm.start(QStringLiteral("npm"), {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                                          QStringLiteral("--ignore-scripts"), QStringLiteral("--prefer-offline")});
        // The client comes from the npm registry: when it cannot be had,
        // there is nothing of ours to test.
        if (!npm.waitForFinished(300000) || npm.exitStatus() != QProcess::NormalExit || npm.exitCode() != 0) {
            npm.kill();
            GTEST_SKIP() << "npm ci could not install " << name.toStdString() << ": " << npm.readAll().toStdString();
        }
    }
    void installClient() { installPackages(QStringLiteral(KELVARA_MCP_CLIENT_DIR), QStringLiteral("mcp-client"), clientDir); }


    // Starts the program on `bus`; with a keyring password, an unlocked
    // keyring serves as the secret service first; with a descriptor limit,
    // the program may open no more files and sockets than that.
    void startProgram(const PrivateSessionBus &bus, const QString &keyringPassword = {}, int descriptorLimit = 0)
    {
        ASSERT_FALSE(bus.address.isEmpty());
        home.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        if (!keyringPassword.isEmpty()) {
            QProcess keyring;
            keyring.setProcessEnvironment(home.environment());
            keyring.start(QStringLiteral("gnome-keyring-daemon"),
                          {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
            ASSERT_TRUE(keyring.waitForStarted());
            keyring.write(keyringPassword.toUtf8());
            keyring.closeWriteChannel();
            ASSERT_TRUE(keyring.waitForFinished(test::kGenerousDeadlineMs));
        }
        program = descriptorLimit > 0
                      ? &home.startThrough(QStringLiteral("prlimit"),
                                           {QStringLiteral("--nofile=%1:%1").arg(descriptorLimit),
                                            QStringLiteral(KELVARA_PROGRAM)})
                      : &home.start();
        // Listening once any request is answered (the setting on from the
        // start is enough: the settings window is never made); the library
        // once ready.
        ASSERT_TRUE(test::waitUntil([&] { return initializeStatus(QStringLiteral("wrong")) == 401; }))
            << home.logText().toStdString();
        ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    }

    QString tokenFile() const { return home.supportFolder() + QStringLiteral("/mcp-bearer-token"); }

    // The token as the keyring holds it.
    QString keyringToken(const PrivateSessionBus &bus) const
    {
        QProcessEnvironment environment = home.environment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        QProcess lookup;
        lookup.setProcessEnvironment(environment);
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("user"), QStringLiteral("mcp-bearer-token"),
                      QStringLiteral("server"), QStringLiteral("de.morvane.kelvara.mcp")});
        EXPECT_TRUE(lookup.waitForFinished(test::kGenerousDeadlineMs));
        return QString::fromUtf8(lookup.readAllStandardOutput()).trimmed();
    }

    // Runs the client for one phase; its failure text, or empty.
    std::string runClient(const QString &phase, const QString &token)
    {
        QProcess node;
        node.setWorkingDirectory(clientDir);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KELVARA_MCP_URL"), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port));
        environment.insert(QStringLiteral("KELVARA_MCP_TOKEN"), token);
        environment.insert(QStringLiteral("KELVARA_PHASE"), phase);
        environment.insert(QStringLiteral("KELVARA_PNG"), home.path(QStringLiteral("photo.png")));
        environment.insert(QStringLiteral("KELVARA_PDF"), home.path(QStringLiteral("scan.pdf")));
        node.setProcessEnvironment(environment);
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(QStringLiteral("node"), {QStringLiteral("client.mjs")});
        EXPECT_TRUE(node.waitForFinished(180000));
        const std::string output = node.readAll().toStdString();
        return node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0 ? std::string() : output;
    }

    struct InspectorRun
    {
        int code = -1;
        QString answer; // the JSON it prints
        QString words;  // what it says on its error channel
    };
    // Runs the Inspector's command line against the endpoint.
    InspectorRun runInspector(const QString &token, const QStringList &arguments)
    {
        QProcess node;
        node.setWorkingDirectory(inspectorDir);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path(QStringLiteral("inspector-home"))); // its catalogue
        node.setProcessEnvironment(environment);
        node.start(QStringLiteral("node"),
                   QStringList{QStringLiteral("node_modules/@modelcontextprotocol/inspector/clients/launcher/build/index.js"),
                               QStringLiteral("--cli"), QStringLiteral("http://127.0.0.1:%1/mcp").arg(port),
                               QStringLiteral("--transport"), QStringLiteral("http"), QStringLiteral("--header"),
                               QStringLiteral("Authorization: Bearer ") + token}
                       + arguments);
        EXPECT_TRUE(node.waitForFinished(180000));
        return {node.exitStatus() == QProcess::NormalExit ? node.exitCode() : -1,
                QString::fromUtf8(node.readAllStandardOutput()), QString::fromUtf8(node.readAllStandardError())};
    }

    // The status of an initialize request with `token`.
    // The token of a program started on a bus without a secret service.
    std::string tokenFromFile() const
    {
        QFile file(tokenFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed().toStdString() : std::string();
    }

    // The status of a ping with `token` on a fresh connection, or -1.
    int pingStatus(const std::string &token) const
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(30));
        const httplib::Result answer =
            client.Post("/mcp", {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}},
                        R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
        return answer ? answer->status : -1;
    }

    // The program's resident memory, in MiB.
    double residentMiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(program->processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        }
        return -1;
    }

    // The program's resident memory once it has settled after its start
    // (no change of a MiB over half a second).
    double settledResidentMiB() const
    {
        double last = residentMiB();
        test::waitUntil([&] {
            QThread::msleep(500);
            const double now = residentMiB();
            return std::abs(std::exchange(last, now) - now) < 1;
        });
        return last;
    }

    int initializeStatus(const QString &token) const
    {
        httplib::Client client("127.0.0.1", port);
        const httplib::Result answer = client.Post(
            "/mcp", {{"Authorization", "Bearer " + token.toStdString()}, {"Accept", "application/json"}},
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", "application/json");
        return answer ? answer->status : -1;
    }

    test::Package package;
    ProgramHome home;
    QProcess *program = nullptr; // the home's, once started
    QString clientDir;
    QString inspectorDir;
    int port = 0;
};

TEST_F(McpEndpointProgram, TheOfficialClientReadsWritesAndIsKeptInScope)
{
    ASSERT_NO_FATAL_FAILURE(installClient());
    if (IsSkipped())
        return;
    QString token;
    {
        PrivateSessionBus bus(home.path(QString()));
        ASSERT_NO_FATAL_FAILURE(startProgram(bus));
        // No secret service: a file only the user may read.
        QFile file(tokenFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << home.logText().toStdString();
        token = QString::fromUtf8(file.readAll()).trimmed();
        EXPECT_EQ(token.size(), 26);
        EXPECT_EQ(file.permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadUser | QFileDevice::WriteUser);

        EXPECT_EQ(runClient(QStringLiteral("read"), token), "");
        home.setDefault(QStringLiteral("McpServerReadWrite"), true);
        EXPECT_EQ(runClient(QStringLiteral("write"), token), "");
        home.setDefault(QStringLiteral("McpServerScopeSelection"), true);
        EXPECT_EQ(runClient(QStringLiteral("scoped"), token), "");
        EXPECT_EQ(initializeStatus(token + u'x'), 401);
        EXPECT_TRUE(home.quit()) << home.logText().toStdString();
        EXPECT_FALSE(home.logText().contains(token));
    }
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus));
    EXPECT_EQ(initializeStatus(token), 200);
    EXPECT_TRUE(home.quit());
}

// Another local user, without the token, opens 20,000 connections to the
// endpoint and sends nothing: the program keeps its descriptors for its own
// work and answers its token's requests all along, and it quits cleanly
// afterwards.
TEST_F(McpEndpointProgram, AFloodOfConnectionsFromAnotherUserLeavesTheProgramAnswering)
{
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        GTEST_SKIP() << "prlimit (util-linux) is needed";
    constexpr int kDescriptorLimit = 4096;
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus, {}, kDescriptorLimit));
    QFile file(tokenFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << home.logText().toStdString();
    const std::string token = QString::fromUtf8(file.readAll()).trimmed().toStdString();
    const qint64 pid = program->processId();
    const auto descriptors = [pid] {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size());
    };
    // A search, read through a connection of its own (one more descriptor).
    const auto search = [&] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(60));
        const httplib::Result answer = client.Post(
            "/mcp", {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}},
            R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"search_receipts","arguments":{}}})",
            "application/json");
        return answer ? answer->status : -1;
    };
    ASSERT_EQ(search(), 200);
    const int before = descriptors();

    test::ConnectionFlood flood({port, 20000, "nobody"});
    ASSERT_TRUE(flood.started());
    int most = before;
    int answered = 0;
    while (!flood.finished()) {
        EXPECT_EQ(search(), 200) << "with " << flood.opened() << " connections opened";
        ++answered;
        most = std::max(most, descriptors());
    }
    ASSERT_EQ(flood.opened(), 20000) << "the flood gave up";
    most = std::max(most, descriptors());
    if (::geteuid() == 0)
        EXPECT_TRUE(flood.changedUser());
    EXPECT_GE(answered, 1);
    EXPECT_LT(most, kDescriptorLimit / 2) << "it held " << most - before << " more";
    EXPECT_EQ(search(), 200);
    EXPECT_EQ(home.run({QStringLiteral("--script"), QStringLiteral("workspace-id")}).exitCode, 0);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Another local user, without the token, streams requests that never end
// into the endpoint over eight connections (request lines, a header's
// value, a header line, and a line after an answered request on a kept-alive
// connection), opening each again when the program closes it. The program's
// resident memory stays within 64 MB of where it was, and it answers its
// user's pings all along and afterwards.
TEST_F(McpEndpointProgram, EndlessRequestsFromAnotherUserLeaveItsMemoryBounded)
{
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus));
    const std::string token = tokenFromFile();
    ASSERT_EQ(pingStatus(token), 200);
    constexpr double kBoundMiB = 64;
    const double before = settledResidentMiB();
    double most = before;
    int asked = 0;
    int answered = 0;
    test::StreamingClients::Progress streamed;
    {
        const std::string host = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        test::StreamingClients::Options options;
        options.port = port;
        options.connections = 8;
        options.user = "nobody";
        options.openings = {"POST /", host + "X-Endless: ", host, "OPTIONS /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nPOST /"};
        test::StreamingClients streams(options);
        ASSERT_TRUE(streams.started());
        if (::geteuid() == 0)
            EXPECT_TRUE(streams.changedUser());
        // Until the program has cut 2,000 of them, or 1 GiB went in without
        // a cut (or the memory grew far past the bound).
        const QDeadlineTimer deadline(120000);
        for (;;) {
            streamed = streams.progress();
            most = std::max(most, residentMiB());
            if (streamed.failed || deadline.hasExpired() || most - before > 4 * kBoundMiB
                || (asked >= 10 && (streamed.opened >= 2000 || streamed.sent >= (1LL << 30))))
                break;
            ++asked;
            answered += pingStatus(token) == 200 ? 1 : 0;
            QThread::msleep(50);
        }
        ASSERT_FALSE(streamed.failed) << "the streams could not reach the endpoint";
    }
    ASSERT_EQ(pingStatus(token), 200);
    const double after = residentMiB();
    std::printf("[ figures  ] endless requests: resident memory %.1f MiB before, at most %.1f MiB during, %.1f MiB after; "
                "%d of %d pings answered; %lld connections, %.1f MiB streamed\n",
                before, most, after, answered, asked, streamed.opened, double(streamed.sent) / (1 << 20));
    EXPECT_LT(most - before, kBoundMiB);
    EXPECT_EQ(answered, asked);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Another local user keeps 300 connections that each send the start of a
// request and then drip it, a byte every 100 ms, opening each again when
// the program closes it: more than the endpoint holds. The user's pings,
// each on a fresh connection, are answered (at least 9 of 10): the dripping
// connections that have been slowest to deliver their heads make room.
TEST_F(McpEndpointProgram, ADrippingFloodFromAnotherUserLeavesRoomForTheUsersRequests)
{
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus));
    const std::string token = tokenFromFile();
    ASSERT_EQ(pingStatus(token), 200);
    const double before = settledResidentMiB();
    double most = before;
    int answered = 0;
    constexpr int kPings = 10;
    test::StreamingClients::Progress dripped;
    {
        test::StreamingClients::Options options;
        options.port = port;
        options.connections = 300;
        options.user = "nobody";
        options.openings = {"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Drip: "};
        options.filler = "a";
        options.pause = std::chrono::milliseconds(100);
        test::StreamingClients drips(options);
        ASSERT_TRUE(drips.started());
        if (::geteuid() == 0)
            EXPECT_TRUE(drips.changedUser());
        // Full: all 300 are open, and as many again were opened anew.
        ASSERT_TRUE(test::waitUntil([&] {
            most = std::max(most, residentMiB());
            dripped = drips.progress();
            return dripped.failed || dripped.opened >= 600;
        }));
        ASSERT_FALSE(dripped.failed) << "the flood could not reach the endpoint";
        for (int i = 0; i < kPings; ++i) {
            answered += pingStatus(token) == 200 ? 1 : 0;
            most = std::max(most, residentMiB());
        }
        dripped = drips.progress();
    }
    EXPECT_EQ(pingStatus(token), 200);
    const double after = residentMiB();
    std::printf("[ figures  ] dripping flood: resident memory %.1f MiB before, at most %.1f MiB during, %.1f MiB after; "
                "%d of %d pings answered; %lld connections opened\n",
                before, most, after, answered, kPings, dripped.opened);
    EXPECT_GE(answered, 9);
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

// Eight assistants edit the library at once (each makes a receipt, then
// renames it again and again), beside a script that imports a file and
// gives a document a new one, both waiting for their answer; the program is
// killed (SIGKILL) 0.1 s after the last answer and started again, three
// times: after each start, which rebuilds the database from the library's
// files, every receipt holds the title last answered for it, and what the
// scripts were told is there. The library lies on a disk whose flushes take
// a while, so that the files of changes answered before they are written
// would still be missing when the kill comes.
TEST_F(McpEndpointProgram, NothingAnsweredIsLostWhenTheProgramIsKilled)
{
    constexpr int kClients = 8;
    constexpr int kEdits = 12; // per client and run: one creation, then renames
    constexpr int kKills = 3;
    home.setDefault(QStringLiteral("McpServerReadWrite"), true);
    test::putOnSlowDisk(home, package.url().toLocalFile(), 15);
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus));
    QFile file(tokenFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << home.logText().toStdString();
    const std::string token = QString::fromUtf8(file.readAll()).trimmed().toStdString();
    const auto call = [&](httplib::Client &client, const std::string &tool, const QJsonObject &arguments) {
        QJsonObject params{{QStringLiteral("name"), QString::fromStdString(tool)}, {QStringLiteral("arguments"), arguments}};
        const QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
                                  {QStringLiteral("method"), QStringLiteral("tools/call")}, {QStringLiteral("params"), params}};
        const httplib::Result answer =
            client.Post("/mcp", {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}},
                        QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        if (!answer || answer->status != 200)
            return QJsonObject();
        const QJsonObject result =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer->body)).object().value(QStringLiteral("result")).toObject();
        return result.value(QStringLiteral("isError")).toBool() ? QJsonObject()
                                                                 : result.value(QStringLiteral("structuredContent")).toObject();
    };

    for (int kill = 0; kill < kKills; ++kill) {
        std::map<QString, std::pair<QString, int>> answered; // uid -> the title last answered, its edit number
        std::mutex answeredLock;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_read_timeout(std::chrono::seconds(60));
                QString uid;
                for (int edit = 0; edit < kEdits; ++edit) {
                    const QString title = QStringLiteral("run %1 client %2 edit %3").arg(kill).arg(c).arg(edit);
                    QJsonObject arguments{{QStringLiteral("title"), title}};
                    if (!uid.isEmpty())
                        arguments.insert(QStringLiteral("uid"), uid);
                    const QJsonObject receipt = call(client, uid.isEmpty() ? "create_receipt" : "update_receipt", arguments);
                    if (receipt.value(QStringLiteral("title")).toString() != title)
                        continue;
                    uid = receipt.value(QStringLiteral("uid")).toString();
                    const std::lock_guard lock(answeredLock);
                    answered[uid] = {title, edit};
                }
            });
        }
        std::optional<ProgramHome::Run> imported;
        std::optional<ProgramHome::Run> replaced;
        if (kill == 0) {
            clients.emplace_back([&] {
                imported = home.run({QStringLiteral("--script"), QStringLiteral("import"), QStringLiteral("--type"),
                                     QStringLiteral("path"), QStringLiteral("--wait"), home.path(QStringLiteral("scan.pdf"))});
                replaced = home.run({QStringLiteral("--script"), QStringLiteral("replace-file"), QStringLiteral("--uid"),
                                     QStringLiteral("docB"), home.path(QStringLiteral("other.pdf"))});
            });
        }
        for (std::thread &client : clients)
            client.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        program->kill(); // SIGKILL
        ASSERT_TRUE(program->waitForFinished());
        ASSERT_NO_FATAL_FAILURE(startProgram(bus));

        httplib::Client reader("127.0.0.1", port);
        reader.set_read_timeout(std::chrono::seconds(60));
        const QJsonObject found = call(reader, "search_receipts", {{QStringLiteral("limit"), 100}});
        std::map<QString, QString> titles;
        for (const QJsonValue &item : found.value(QStringLiteral("items")).toArray())
            titles[item[QStringLiteral("uid")].toString()] = item[QStringLiteral("title")].toString();
        int lostEdits = 0;
        QStringList lost;
        for (const auto &[uid, last] : answered) {
            const auto there = titles.find(uid);
            const int kept = there == titles.end() ? -1 : there->second.section(u' ', -1).toInt();
            if (there != titles.end() && there->second == last.first)
                continue;
            lostEdits += last.second - kept;
            lost.append(uid + QStringLiteral(": answered \"") + last.first + QStringLiteral("\", found \"")
                        + (there == titles.end() ? QStringLiteral("nothing") : there->second) + u'"');
        }
        if (imported) {
            ASSERT_EQ(imported->exitCode, 0) << imported->errors.toStdString();
            EXPECT_EQ(call(reader, "search_receipts", {{QStringLiteral("query"), QStringLiteral("4711")}})
                          .value(QStringLiteral("totalCount"))
                          .toInt(),
                      1);
            ASSERT_EQ(replaced->exitCode, 0) << replaced->errors.toStdString();
            EXPECT_TRUE(call(reader, "get_receipt", {{QStringLiteral("uid"), QStringLiteral("docB")}})
                            .contains(QStringLiteral("file")));
        }
        EXPECT_EQ(answered.size(), size_t(kClients));
        EXPECT_EQ(lostEdits, 0) << "of " << kClients * kEdits << " edits answered before kill " << kill + 1
                                << ", lost:\n" << lost.join(u'\n').toStdString();
    }
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

TEST_F(McpEndpointProgram, TheTokenLivesInTheKeyringAcrossRestarts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        GTEST_SKIP() << "gnome-keyring and secret-tool are needed";
    ASSERT_NO_FATAL_FAILURE(installClient());
    if (IsSkipped())
        return;
    QString token;
    {
        PrivateSessionBus bus(home.path(QString()));
        ASSERT_NO_FATAL_FAILURE(startProgram(bus, QStringLiteral("keyring password")));
        token = keyringToken(bus);
        EXPECT_EQ(token.size(), 26) << home.logText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(tokenFile()));
        EXPECT_EQ(runClient(QStringLiteral("read"), token), "");
        EXPECT_TRUE(home.quit());
    }
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus, QStringLiteral("keyring password")));
    EXPECT_EQ(initializeStatus(token), 200);
    EXPECT_EQ(keyringToken(bus), token);
    EXPECT_TRUE(home.quit());
}

// The MCP Inspector's command line (pinned in tests/mcp-inspector) lists
// and calls the tools of the running program, and is turned away with a
// wrong token.
TEST_F(McpEndpointProgram, TheInspectorCommandLineListsAndCallsTools)
{
    ASSERT_NO_FATAL_FAILURE(
        installPackages(QStringLiteral(KELVARA_MCP_INSPECTOR_DIR), QStringLiteral("mcp-inspector"), inspectorDir));
    if (IsSkipped())
        return;
    PrivateSessionBus bus(home.path(QString()));
    ASSERT_NO_FATAL_FAILURE(startProgram(bus));
    QFile file(tokenFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString token = QString::fromUtf8(file.readAll()).trimmed();
    const auto answer = [](const QString &output) { return QJsonDocument::fromJson(output.toUtf8()).object(); };

    const InspectorRun list = runInspector(token, {QStringLiteral("--method"), QStringLiteral("tools/list")});
    ASSERT_EQ(list.code, 0) << list.words.toStdString();
    QStringList tools;
    for (const QJsonValue &tool : answer(list.answer).value(QStringLiteral("tools")).toArray())
        tools.append(tool.toObject().value(QStringLiteral("name")).toString());
    EXPECT_EQ(tools, (QStringList{QStringLiteral("search_receipts"), QStringLiteral("get_receipt"),
                                  QStringLiteral("get_receipt_file"), QStringLiteral("list_metadata")}));

    const auto call = [&](const char *tool, const char *arguments) {
        return runInspector(token, {QStringLiteral("--method"), QStringLiteral("tools/call"), QStringLiteral("--tool-name"),
                                    QString::fromLatin1(tool), QStringLiteral("--tool-args-json"),
                                    QString::fromLatin1(arguments)});
    };
    const InspectorRun search = call("search_receipts", R"({"query":"#tax","paid":true})");
    ASSERT_EQ(search.code, 0) << search.words.toStdString();
    QStringList uids;
    const QJsonObject found = answer(search.answer).value(QStringLiteral("structuredContent")).toObject();
    for (const QJsonValue &item : found.value(QStringLiteral("items")).toArray())
        uids.append(item.toObject().value(QStringLiteral("uid")).toString());
    uids.sort();
    EXPECT_EQ(uids, (QStringList{QStringLiteral("docA"), QStringLiteral("docC")})) << search.answer.toStdString();

    const InspectorRun receipt = call("get_receipt", R"({"uid":"docA"})");
    ASSERT_EQ(receipt.code, 0) << receipt.words.toStdString();
    EXPECT_EQ(answer(receipt.answer).value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("title")),
              QStringLiteral("Train"));

    // A tool's failure reaches the Inspector as the tool's error result.
    const InspectorRun failed = call("get_receipt_file", R"({"uid":"docA"})");
    EXPECT_NE(failed.code, 0);
    const QJsonObject failure = answer(failed.answer);
    EXPECT_TRUE(failure.value(QStringLiteral("isError")).toBool()) << failed.answer.toStdString();
    EXPECT_EQ(failure.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")),
              QStringLiteral("Receipt 'docA' has no attached file."));

    const InspectorRun unauthorized = runInspector(token + u'x', {QStringLiteral("--method"), QStringLiteral("tools/list")});
    EXPECT_NE(unauthorized.code, 0);
    // Turned away with 401, it asks for authorisation (it would start OAuth).
    EXPECT_TRUE(unauthorized.words.contains(QStringLiteral("auth_required"))) << unauthorized.words.toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
    EXPECT_FALSE(home.logText().contains(token));
}

// As a user does it: Kelvara ▸ Settings… (Ctrl+,), the MCP pane, the
// endpoint switched on there, the token read off the pane, and the
// Inspector's command line using it.
TEST_F(McpEndpointProgram, TheSettingsTurnTheEndpointOnWithTheTokenTheyShow)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "gnome-keyring, secret-tool and tesseract are needed";
    test::VirtualDisplay display;
    if (!display.isRunning())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_NO_FATAL_FAILURE(
        installPackages(QStringLiteral(KELVARA_MCP_INSPECTOR_DIR), QStringLiteral("mcp-inspector"), inspectorDir));
    if (IsSkipped())
        return;
    home.setDefault(QStringLiteral("McpServerEnabled"), false);
    PrivateSessionBus bus(home.path(QString()));
    home.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    QProcess keyring;
    keyring.setProcessEnvironment(home.environment());
    keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted());
    keyring.write("keyring password");
    keyring.closeWriteChannel();
    ASSERT_TRUE(keyring.waitForFinished(test::kGenerousDeadlineMs));
    test::showProgramOn(home, display);
    home.start();
    ASSERT_TRUE(home.waitForLogLine(QStringLiteral("\u2192 ready"))) << home.logText().toStdString();
    EXPECT_EQ(initializeStatus(QStringLiteral("wrong")), -1) << "the endpoint is off";

    const QString library = display.findWindow(QStringLiteral(".+"));
    ASSERT_FALSE(library.isEmpty());
    display.focus(library);
    display.keys({QStringLiteral("ctrl+comma")});
    const QString settings = display.findWindow(QStringLiteral("^Settings$"));
    ASSERT_FALSE(settings.isEmpty());
    const QRect frame = display.windowGeometry(settings);
    const QPoint origin = frame.topLeft();
    // The words of the settings window alone, in screen pixels (a small
    // picture reads fast on a busy machine).
    const auto windowWords = [&](const QString &imageName) {
        display.photograph(imageName);
        const QString folder = test::testImagesFolder() + u'/';
        QImage(folder + imageName + QStringLiteral(".png")).copy(frame).save(folder + imageName + QStringLiteral("-window.png"));
        QList<test::Word> words = test::readWords(imageName + QStringLiteral("-window"));
        for (test::Word &word : words)
            word.box.translate(origin);
        return words;
    };
    const auto clickWord = [&](const QString &imageName, const QString &text, int xOffset = 0) {
        // The window may not be drawn yet when it is found: look again until the word shows.
        QList<test::Word> words;
        std::optional<test::Word> word;
        test::waitUntil([&] {
            words = windowWords(imageName);
            word = test::findWord(words, text, origin.x());
            return word.has_value();
        });
        EXPECT_TRUE(word) << test::describe(words).toStdString();
        if (!word)
            return;
        const QPoint centre = word->box.center() - origin;
        display.click(settings, xOffset ? xOffset : centre.x(), centre.y());
    };
    clickWord(QStringLiteral("settings/program-general"), QStringLiteral("MCP"));
    // The switch sits at the right end of its row, 30 + 480 - 14 from the left.
    clickWord(QStringLiteral("settings/program-mcp-off"), QStringLiteral("endpoint"), 488);
    ASSERT_TRUE(test::waitUntil([&] { return initializeStatus(QStringLiteral("wrong")) == 401; }))
        << home.logText().toStdString();

    const QString stored = keyringToken(bus);
    ASSERT_EQ(stored.size(), 26);
    // The token is copied with the button beside it and pasted elsewhere.
    const QList<test::Word> words = windowWords(QStringLiteral("settings/program-mcp-running"));
    const std::optional<test::Word> label = test::findWord(words, QStringLiteral("Token:"), origin.x());
    ASSERT_TRUE(label) << test::describe(words).toStdString();
    std::optional<test::Word> copy;
    for (const test::Word &word : words) {
        if (word.text == QLatin1String("Copy") && qAbs(word.box.center().y() - label->box.center().y()) < 8)
            copy = word;
    }
    ASSERT_TRUE(copy) << test::describe(words).toStdString();
    display.click(settings, copy->box.center().x() - origin.x(), copy->box.center().y() - origin.y());
    const auto paste = [&] {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("ASAN_OPTIONS"), test::xcbSanitizerOptions());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess pad;
        pad.setProcessEnvironment(environment);
        pad.start(QStringLiteral(KELVARA_DRAGPAD), {QStringLiteral("clipboard")});
        pad.waitForFinished(test::kGenerousDeadlineMs);
        return QString::fromUtf8(pad.readAllStandardOutput()).trimmed();
    };
    QString shown;
    ASSERT_TRUE(test::waitUntil([&] {
        shown = paste();
        return !shown.isEmpty();
    }));
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(initializeStatus(shown), 200);

    const InspectorRun list = runInspector(shown, {QStringLiteral("--method"), QStringLiteral("tools/list")});
    ASSERT_EQ(list.code, 0) << list.words.toStdString();
    EXPECT_TRUE(list.answer.contains(QStringLiteral("search_receipts"))) << list.answer.toStdString();
    const InspectorRun receipt = runInspector(
        shown, {QStringLiteral("--method"), QStringLiteral("tools/call"), QStringLiteral("--tool-name"),
                QStringLiteral("get_receipt"), QStringLiteral("--tool-args-json"), QStringLiteral(R"({"uid":"docA"})")});
    ASSERT_EQ(receipt.code, 0) << receipt.words.toStdString();
    EXPECT_TRUE(receipt.answer.contains(QStringLiteral("Train"))) << receipt.answer.toStdString();
    EXPECT_TRUE(home.quit()) << home.logText().toStdString();
}

} // namespace
} // namespace kelvara
