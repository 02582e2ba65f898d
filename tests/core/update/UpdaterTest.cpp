/*
 * Drives the updater from the feed request to the replaced program folder against a test server,
 * and also calls the folder replacement directly with hand-made archives. The fixture lays out an
 * installed release in a temporary home and gives the updater callbacks that record delays, shell
 * commands and quits instead of carrying them out. A typical test publishes a feed, starts a
 * check, runs the event loop until a counter or result arrives, and then compares what the user
 * was shown, what the server was asked and what lies on disk. The updater points into the fixture,
 * so it must be destroyed first; the tests keep it in a local variable.
 */
#include "core/update/Updater.h"
#include "core/update/ShellCommands.h"

#include "core/foundation/environment/DefaultsKeys.h"
#include "core/foundation/environment/UserDefaults.h"

#include "support/Deflated.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "support/UpdateServer.h"
#include "support/ManualTimers.h"
#include "support/StandInProgram.h"
#include "support/Waiting.h"
#include "support/update/ReleaseFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <zlib.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

using namespace kelvara;
using namespace Qt::StringLiterals;
using namespace kelvara::test;

namespace {

// An Ed25519 key pair made for the test.
class SigningKey
{
public:
    // Key generation allocates the key into `m_key`, which has to start as null; the context is
    // needed for this step alone.
    SigningKey()
    {
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~SigningKey() { EVP_PKEY_free(m_key); }
    // A copy would hold the same pointer, and the key would be freed twice.
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    QByteArray publicKey() const
    {
        QByteArray key(32, '\0');
        // `length` goes in as the room in the buffer and comes back as the bytes written, so it
        // has to be set before the call. The result is the bare 32-byte key without any encoding
        // around it.
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(key.data()), &length);
        return key;
    }
    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing. It also takes the message in
        // one piece, hence the single EVP_DigestSign call instead of update and final steps.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY *m_key = nullptr;
};

// Stands for a user who answers at once: the answer is given inside offerUpdate, so whatever the
// updater does with it begins before that call returns.
struct RecordingUi : UpdateUi
{
    // Read when an offer arrives, so a test has to set it before the check.
    bool install = true;
    QStringList upToDate;
    QList<UpdateOffer> offers;
    QStringList failures;

    void showUpToDate(const QString &currentVersion) override { upToDate << currentVersion; }
    void offerUpdate(const UpdateOffer &offer, std::function<void(bool)> answer) override
    {
        offers << offer;
        answer(install);
    }
    void showFailure(const QString &message) override { failures << message; }
};

// Packs with the system's tar. `-C` enters `folder` first, so member names begin with `top` and
// not with the temporary path. Waits for tar to end, as the archive is read from its output in one
// go.
QByteArray tarGz(const QString &folder, const QString &top)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), QStringLiteral("-"), QStringLiteral("-C"), folder, top});
    tar.waitForFinished();
    return tar.readAllStandardOutput();
}

// Takes the raw signature and encodes it here. Length, version and signature are written as given,
// which lets a test announce values that do not fit the archive.
QByteArray feedOf(const QUrl &archive, const QByteArray &version, qint64 length, const QByteArray &signature)
{
    return "<rss version=\"2.0\"><channel><item><title>Kelvara " + version + "</title><enclosure url=\""
           + archive.toEncoded() + "\" length=\"" + QByteArray::number(length) + "\" version=\"" + version
           + "\" signature=\"" + signature.toBase64() + "\"/></item></channel></rss>";
}

// One member of a tar archive as any writer may make it (ustar headers).
struct TarMember
{
    QByteArray name;
    QByteArray content;
    // The ustar type flag: '0' is a regular file, '1' a hard link, '2' a symbolic link, '5' a
    // folder, '6' a FIFO and 'x' an extended header for the next member.
    char type = '0';
    int mode = 0644;
    // The target, for the two link types.
    QByteArray link;
    QByteArray sizeField; // instead of the content's size
};

TarMember fileMember(const QByteArray &name, const QByteArray &content, int mode = 0644)
{
    TarMember member;
    member.name = name;
    member.content = content;
    member.mode = mode;
    return member;
}

// For members that consist of a header alone: links, folders, FIFOs and unknown kinds. The content
// stays empty, so the size field becomes 0.
TarMember otherMember(const QByteArray &name, char type, const QByteArray &link = {})
{
    TarMember member;
    member.name = name;
    member.type = type;
    member.mode = 0777;
    member.link = link;
    return member;
}

// An extended header that names the member after it `path`.
TarMember paxPathMember(const QByteArray &path)
{
    const QByteArray record = " path=" + path + '\n';
    // A record starts with its own length, and that number counts its own digits too, so it is
    // searched for. With a path of 33 bytes `record` has 40: 41 is tried first, but two digits and
    // 40 bytes make 42, and 42 then fits.
    qsizetype length = record.size() + 1;
    while (QByteArray::number(length).size() + record.size() != length)
        ++length;
    TarMember member = fileMember("PaxHeader", QByteArray::number(length) + record);
    member.type = 'x';
    return member;
}

// An extended header holding `records` as they stand.
TarMember paxMember(const QByteArray &records)
{
    // Unlike paxPathMember, works out no length, so a record can claim a length it does not have.
    TarMember member = fileMember("PaxHeader", records);
    member.type = 'x';
    return member;
}

// `width` includes the closing NUL: 0644 in a field of 8 becomes "0000644" and a NUL.
QByteArray octal(qint64 value, int width)
{
    return QByteArray::number(value, 8).rightJustified(width - 1, '0') + '\0';
}

// Writes the archive byte by byte, since some tests need members that an ordinary tar call would
// not produce, such as a size without content or a member that comes twice. Each member is a
// 512-byte header, its content and zeros up to the next multiple of 512.
QByteArray tarGzOf(const QList<TarMember> &members)
{
    QByteArray tar;
    for (const TarMember &member : members) {
        QByteArray header(512, '\0');
        // Copies without a bounds check, so the offset and the field must stay within the 512
        // bytes. The offsets are those of the ustar header.
        const auto put = [&header](int offset, const QByteArray &field) { std::memcpy(header.data() + offset, field.constData(), size_t(field.size())); };
        put(0, member.name.left(100));
        // The name field holds 100 bytes; a longer name is cut and needs an extended header
        // instead.
        put(100, octal(member.mode, 8));
        put(108, octal(0, 8));
        put(116, octal(0, 8));
        put(124, member.sizeField.isEmpty() ? octal(member.content.size(), 12) : member.sizeField);
        put(136, octal(0, 12));
        header[156] = member.type;
        put(157, member.link.left(100));
        // The literal is in two pieces because "\000" would be read as one octal escape, losing
        // both zeros of the version. The size is given because the text contains a NUL.
        put(257, QByteArray("ustar\0" "00", 8));
        // The checksum counts its own field as eight spaces. It must therefore be filled after the
        // other fields and before the summing, and overwritten afterwards.
        put(148, QByteArray(8, ' '));
        int sum = 0;
        // Summed as unsigned bytes: where char is signed, a byte above 127 in a name would
        // otherwise lower the sum.
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        // The outer remainder keeps a full block from getting another 512 zeros: 11 bytes of
        // content get 501, while 512 or 0 bytes get none.
        tar += header + member.content + QByteArray((512 - member.content.size() % 512) % 512, '\0');
    }
    // Two zero blocks end a tar archive. Adding 16 to the window bits is zlib's way of asking for
    // a gzip header and trailer.
    return deflated(tar + QByteArray(1024, '\0'), 16 + MAX_WBITS);
}

// GoogleTest builds a new fixture for each test, so home folder, key, server and counters start
// fresh. Rows looped over within one test share them, which is why those loops reset counters or
// compare with an earlier count.
class UpdaterTest : public ::testing::Test
{
public:
    UpdaterTest() : defaults(home.filePath(QStringLiteral("kelvara.conf")))
    {
        folder = home.filePath(QStringLiteral("Downloads/Kelvara"));
        executable = folder + QStringLiteral("/bin/kelvara");
        // The archive made by publishArchive has no old.txt, so the presence of this file tells
        // whether the folder was replaced or left alone.
        writeReleaseFolder(folder, {{QStringLiteral("bin/kelvara"), "old program"}, {QStringLiteral("share/kelvara/old.txt"), "old"}});
        facts.bundleIdentifier = QStringLiteral("de.morvane.kelvara");
        facts.shortVersion = QStringLiteral("0.4");
        facts.buildVersion = QStringLiteral("7");
        facts.osVersion = QStringLiteral("12.0.0");
        facts.localeName = QStringLiteral("en_GB");
        facts.region = QStringLiteral("GB");
        facts.model = QStringLiteral("Test");
        facts.clientId = QStringLiteral("CID");
        facts.userId = QStringLiteral("AID");
        // A feed without items is still a valid feed: a check ends with "up to date" until a test
        // publishes something.
        server.set("/release", QByteArray("<rss/>"));
        server.set("/beta", QByteArray("<rss/>"));
    }

    // A signed archive of a newer program folder at /archive, listed by the
    // release feed as version 0.5.
    QByteArray publishArchive(const QByteArray &program = "new program")
    {
        QTemporaryDir staging;
        QMap<QString, QByteArray> files{{QStringLiteral("share/kelvara/new.txt"), "new"}};
        // An empty `program` leaves the executable out, yet the archive is signed correctly all
        // the same.
        if (!program.isEmpty())
            files.insert(QStringLiteral("bin/kelvara"), program);
        writeReleaseFolder(staging.filePath(QStringLiteral("Kelvara-0.5")), files);
        const QByteArray archive = tarGz(staging.path(), QStringLiteral("Kelvara-0.5"));
        server.set("/archive", archive);
        // Length and signature match exactly these bytes. A test that wants a mismatch sets
        // /release or /archive again after this call.
        server.set("/release", feedOf(server.url(QStringLiteral("/archive")), "0.5", archive.size(), key.sign(archive)));
        return archive;
    }

    // Builds the updater from the fixture as it stands now, so defaults, the ownership question
    // and the executable's folder have to be ready before the call.
    std::unique_ptr<Updater> makeUpdater(InstallKind kind = InstallKind::selfContained)
    {
        UpdaterEnvironment environment;
        environment.defaults = &defaults;
        environment.releaseFeed = server.url(QStringLiteral("/release"));
        environment.betaFeed = server.url(QStringLiteral("/beta"));
        // A callback and not a copy, so a test can change `facts` between two checks of the same
        // updater.
        environment.facts = [this] { return facts; };
        environment.publicKey = key.publicKey();
        environment.location = InstallLocation::of(executable, home.path(), [](const QString &) { return false; });
        // Overrides the kind worked out from the path, so that a test can try each kind on the
        // same folder.
        environment.location.kind = kind;
        environment.askPackageOwnership = askPackageOwnership;
        environment.ui = &ui;
        // Nothing runs by itself: the action waits in the manual timers until a test advances
        // them, and the delay is kept for comparison.
        environment.runAfter = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            delays.push_back(delay);
            timers.runAfter(delay.count(), std::move(action));
        };
        // The command is noted and not run; otherwise a test would launch the program it has just
        // unpacked.
        environment.startShell = [this](const QString &command) { shellCommands << command; };
        environment.quit = [this] { ++quits; };
        // A fixed number, so that the expected relaunch command can be written down.
        environment.pid = 4242;
        // The environment is moved from here and must not be used again.
        auto updater = std::make_unique<Updater>(std::move(environment));
        QObject::connect(updater.get(), &Updater::checkFinished, [this] { ++checks; });
        QObject::connect(updater.get(), &Updater::installFinished, [this](bool installed) { installs << installed; });
        return updater;
    }

    void expectFolderUntouched()
    {
        EXPECT_EQ(readFile(executable), "old program");
        EXPECT_EQ(readFile(folder + QStringLiteral("/share/kelvara/old.txt")), "old");
        // Hidden entries are listed as well, so a work folder left beside the program folder would
        // show.
        EXPECT_EQ(QDir(home.filePath(QStringLiteral("Downloads"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Kelvara")});
        EXPECT_TRUE(shellCommands.isEmpty());
        EXPECT_EQ(quits, 0);
    }

    // Empty unless a test sets it before makeUpdater, which copies it into the environment.
    decltype(UpdaterEnvironment::askPackageOwnership) askPackageOwnership;
    // Must stay above `defaults`: members are built in the order of declaration, and the
    // constructor takes the path of the defaults file from `home`.
    QTemporaryDir home;
    UserDefaults defaults;
    QString folder;
    QString executable;
    FeedFacts facts;
    SigningKey key;
    UpdateServer server;
    RecordingUi ui;
    ManualTimers timers;
    std::vector<std::chrono::milliseconds> delays;
    QStringList shellCommands;
    int quits = 0;
    // Counts finished checks, whatever their result; tests wait on it while events run.
    int checks = 0;
    // One entry for each finished installation attempt, false for a failed one. A declined offer
    // adds none.
    QList<bool> installs;
};

TEST_F(UpdaterTest, AsksTheChosenFeedWithTheParametersInOrderAndTheUserAgent)
{
    const auto updater = makeUpdater();
    updater->check(false);
    // Each check has to end before the next is asked for, as one still under way may answer both.
    ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
    updater->check(true);
    ASSERT_TRUE(processEventsUntil([&] { return checks == 2; }));
    EXPECT_EQ(updater->feedURL(), server.url(QStringLiteral("/beta"))); // stays until the next check
    updater->check(false);
    ASSERT_TRUE(processEventsUntil([&] { return checks == 3; }));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/release");
    EXPECT_EQ(requests[1].path, "/beta");
    EXPECT_EQ(requests[2].path, "/release");
    EXPECT_EQ(requests[0].userAgent, "de.morvane.kelvara@0.4+7");
    // Takes the text behind the "?" and of each pair the part before the "=", which keeps the
    // order in which the keys were sent.
    QStringList keys;
    for (const QString &pair : QString::fromStdString(requests[0].target).section(u'?', 1).split(u'&'))
        keys << pair.section(u'=', 0, 0);
    EXPECT_EQ(keys, u"rn,os,lang,locale,regio,model,version,build,cid,aid"_s.split(u','));
    // Each of the three checks the user asked for gave its own answer, with the version that is
    // running.
    EXPECT_EQ(ui.upToDate, QStringList(3, QStringLiteral("0.4")));

    // Beta updates (asked for, or a beta version) always read the beta feed.
    defaults.setValue(defaultsKey::beta, true);
    updater->check(false);
    ASSERT_TRUE(processEventsUntil([&] { return checks == 4; }));
    defaults.setValue(defaultsKey::beta, false);
    facts.shortVersion = QStringLiteral("0.5b1");
    updater->check(false);
    ASSERT_TRUE(processEventsUntil([&] { return checks == 5; }));
    // One request came from check(true), one from the setting and one from the version 0.5b1; both
    // later checks passed false.
    EXPECT_EQ(server.count("/beta"), 3);
}

TEST_F(UpdaterTest, ChecksAtStartAndThenEveryIntervalOfItsChannel)
{
    // A release version checks every 240 seconds, a pre-release every 60 and on the other feed.
    struct Row { const char *version; std::chrono::milliseconds interval; const char *feed; };
    for (const Row &row : {Row{"0.4", std::chrono::seconds(240), "/release"}, Row{"0.5b1", std::chrono::seconds(60), "/beta"}}) {
        SCOPED_TRACE(row.version);
        facts.shortVersion = QString::fromLatin1(row.version);
        delays.clear();
        checks = 0;
        // The server counts over the whole test, so rows compare with the count at their
        // beginning.
        const int before = server.count(row.feed);
        const auto updater = makeUpdater();
        updater->start();
        ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
        EXPECT_EQ(server.count(row.feed), before + 1);
        // One delay is asked for by the time the first check is done, and the second follows with
        // the next check: the interval repeats by setting a new timer each time, not by one that
        // keeps firing.
        ASSERT_EQ(delays.size(), 1u);
        EXPECT_EQ(delays.front(), row.interval);
        timers.advance(row.interval.count());
        ASSERT_TRUE(processEventsUntil([&] { return checks == 2; }));
        EXPECT_EQ(server.count(row.feed), before + 2);
        EXPECT_EQ(delays.size(), 2u);
        EXPECT_TRUE(ui.offers.isEmpty());
    }
}

TEST_F(UpdaterTest, InstallsASignedArchiveIntoTheSelfContainedFolderAndRelaunches)
{
    publishArchive();
    const auto updater = makeUpdater();
    updater->check(false);
    // Waits for the end of the installation, not of the check, because download and replacement
    // come after the offer was accepted.
    ASSERT_TRUE(processEventsUntil([&] { return !installs.isEmpty(); }));
    EXPECT_EQ(installs, QList<bool>{true});
    EXPECT_TRUE(ui.failures.isEmpty()) << ui.failures.join(u'\n').toStdString();
    ASSERT_EQ(ui.offers.size(), 1);
    EXPECT_EQ(ui.offers.first().item.version.text(), u"0.5"_s);
    EXPECT_EQ(ui.offers.first().currentVersion, u"0.4"_s);

    EXPECT_EQ(readFile(executable), "new program");
    EXPECT_TRUE(QFileInfo(executable).isExecutable());
    EXPECT_EQ(readFile(folder + QStringLiteral("/share/kelvara/new.txt")), "new");
    // The folder is exchanged as a whole and not merged, so a file the new release lacks is gone.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/share/kelvara/old.txt")));
    // Neither the work folder nor the old release may remain beside the new one.
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("Downloads"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Kelvara")});
    // The command names the running process and the unchanged path, where the new program now
    // lies.
    EXPECT_EQ(shellCommands, QStringList{ShellCommands::relaunchCommand(4242, executable)});
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdaterTest, RefusesAnArchiveThatIsNotExactlyWhatTheMakersSigned)
{
    // `tamper` runs before the updater is made and publishes its own archive, so no row depends on
    // the one before.
    struct Row { const char *name; std::function<void(UpdaterTest &)> tamper; const char *message; };
    const Row rows[] = {
        {"bad signature",
         [](UpdaterTest &t) {
             // The signature is genuine but belongs to other bytes, one "x" longer. The length in
             // the feed is right, so the signature is what must stop the update.
             const QByteArray archive = t.publishArchive();
             t.server.set("/release", feedOf(t.server.url(QStringLiteral("/archive")), "0.5", archive.size(),
                                             t.key.sign(archive + "x")));
         },
         "does not carry the makers' signature"},
        {"truncated download",
         [](UpdaterTest &t) {
             // The feed still announces the full length while the server sends half of the bytes.
             const QByteArray archive = t.publishArchive();
             t.server.set("/archive", archive.left(archive.size() / 2));
         },
         "is incomplete"},
        {"signed archive without the program", [](UpdaterTest &t) { t.publishArchive(QByteArray()); },
         "holds no Kelvara program"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ui.failures.clear();
        installs.clear();
        row.tamper(*this);
        const auto updater = makeUpdater();
        updater->check(false);
        ASSERT_TRUE(processEventsUntil([&] { return !installs.isEmpty(); }));
        // A refusal ends the installation with false and exactly one message, so the user is not
        // left waiting.
        EXPECT_EQ(installs, QList<bool>{false});
        ASSERT_EQ(ui.failures.size(), 1);
        EXPECT_TRUE(ui.failures.first().contains(QString::fromLatin1(row.message))) << ui.failures.first().toStdString();
        expectFolderUntouched();
    }
}

TEST_F(UpdaterTest, AnOlderOrEqualVersionIsNoUpdate)
{
    const QByteArray archive = publishArchive();
    // 0.4 is running, and 0.4b9 is a pre-release of it and so counts as older.
    for (const QByteArray &version : {QByteArray("0.3"), QByteArray("0.4"), QByteArray("0.4b9")}) {
        SCOPED_TRACE(version.toStdString());
        server.set("/release", feedOf(server.url(QStringLiteral("/archive")), version, archive.size(), key.sign(archive)));
        checks = 0;
        ui.upToDate.clear();
        const auto updater = makeUpdater();
        updater->check(false);
        ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
        EXPECT_EQ(ui.upToDate, QStringList{QStringLiteral("0.4")});
    }
    EXPECT_TRUE(ui.offers.isEmpty());
    // The archive is soundly signed, so the version alone rules it out, before anything is
    // downloaded.
    EXPECT_EQ(server.count("/archive"), 0);
    expectFolderUntouched();
}

TEST_F(UpdaterTest, NeverTouchesAnInstallOwnedByThePackageManagerOrAPrefix)
{
    publishArchive();
    for (const InstallKind kind : {InstallKind::packageManaged, InstallKind::prefix}) {
        SCOPED_TRACE(int(kind));
        checks = 0;
        ui.offers.clear();
        const auto updater = makeUpdater(kind);
        updater->check(false);
        ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
        ASSERT_EQ(ui.offers.size(), 1); // told, and answered "install"
        EXPECT_EQ(ui.offers.first().kind, kind);
        InstallLocation location = InstallLocation::of(executable, home.path(), {});
        location.kind = kind;
        // The replacement refuses such a location itself, with a message, and does not rely on the
        // updater to hold back.
        EXPECT_FALSE(replaceProgramFolder(location, home.path(), tarGz(folder, QStringLiteral("bin"))).isEmpty());
    }
    // The accepted offer led to no download, so for these kinds an offer is just a notice.
    EXPECT_EQ(server.count("/archive"), 0);
    EXPECT_TRUE(installs.isEmpty());
    expectFolderUntouched();
}

// The start asks dpkg and goes on: the feed is read once dpkg answered, and
// an executable a package owns is offered as that package's update.
TEST_F(UpdaterTest, TheStartDoesNotWaitForThePackageManager)
{
    publishArchive();
    // Declining keeps the folder as it was for the second row and for the final check.
    ui.install = false;
    askPackageOwnership = &askDpkgOwnership;
    const struct {
        const char *name;
        const char *exitCode;
        InstallKind offered;
    } rows[] = {
        {"owned by a package", "0", InstallKind::packageManaged},
        {"no package's", "1", InstallKind::selfContained},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        checks = 0;
        ui.offers.clear();
        // Taken before the start, so that a request sent too early would be noticed.
        const int feedsBefore = server.count("/release");
        // dpkg-query answers only when the test lets it.
        const GatedStandInProgram dpkgQuery(QStringLiteral("dpkg-query"), QByteArray("exit ") + row.exitCode);
        const auto updater = makeUpdater();
        const auto started = std::chrono::steady_clock::now();
        updater->start();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        // Gives a feed request that did not wait its chance to go out before the count is
        // compared.
        processPostedEvents();
        EXPECT_EQ(server.count("/release"), feedsBefore) << "the feed waits for the location";
        ASSERT_TRUE(dpkgQuery.open());
        ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
        EXPECT_EQ(server.count("/release"), feedsBefore + 1);
        ASSERT_EQ(ui.offers.size(), 1);
        // makeUpdater passes selfContained, so packageManaged can come just from the answer of
        // dpkg-query: exit code 0 means that a package owns the file, 1 that none does.
        EXPECT_EQ(ui.offers.first().kind, row.offered);
    }
    expectFolderUntouched();
}

TEST_F(UpdaterTest, DownloadsInTheBackgroundOnlyWhenTheUserTurnedItOn)
{
    publishArchive();
    ui.install = false;
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        defaults.setValue(defaultsKey::automaticUpdates, automatic);
        checks = 0;
        ui.offers.clear();
        const int before = server.count("/archive");
        const auto updater = makeUpdater();
        EXPECT_EQ(updater->automaticallyDownloads(), automatic);
        updater->start();
        ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
        ASSERT_EQ(ui.offers.size(), 1);
        // The offer comes after the background download, so it can already say that the archive is
        // there.
        EXPECT_EQ(ui.offers.first().downloaded, automatic);
        EXPECT_EQ(server.count("/archive") - before, automatic ? 1 : 0);
    }
    // Downloading alone changes nothing in the folder; that takes the user's consent.
    expectFolderUntouched();
}

TEST_F(UpdaterTest, ACheckAskedWhileTheStartCheckReadsTheFeedIsAnsweredByIt)
{
    const auto updater = makeUpdater();
    updater->start();
    // Follows the start directly, with no events processed between, so the first check has not
    // finished yet.
    updater->check(false);
    ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
    EXPECT_EQ(ui.upToDate, QStringList{QStringLiteral("0.4")});
    // Both requests are served by a single read of the feed, and the user is told once.
    EXPECT_EQ(server.count("/release"), 1);
}

TEST_F(UpdaterTest, ABackgroundDownloadThatFailsItsCheckIsNeitherShownNorOffered)
{
    const QByteArray archive = publishArchive();
    // Signs other data, so the archive arrives whole and then fails its check.
    server.set("/release", feedOf(server.url(QStringLiteral("/archive")), "0.5", archive.size(), key.sign("other")));
    defaults.setValue(defaultsKey::automaticUpdates, true);
    const auto updater = makeUpdater();
    updater->start();
    ASSERT_TRUE(processEventsUntil([&] { return checks == 1; }));
    EXPECT_EQ(server.count("/archive"), 1);
    // The same mismatch is reported when the user accepted an offer; here nobody asked, so it
    // stays silent and the check still finishes.
    EXPECT_TRUE(ui.failures.isEmpty());
    EXPECT_TRUE(ui.offers.isEmpty());
    expectFolderUntouched();
}

// A signed archive may still hold what no release holds: each such entry is
// refused with a message naming it, the program folder stays as it was and
// nothing is written outside it (the work folder beside it goes again).
TEST_F(UpdaterTest, AnArchiveWithEntriesOutsideItsFolderLinksOrRightsIsRefused)
{
    const QString outside = home.filePath(QStringLiteral("outside"));
    // The target of the links below. It lies under `home`, so writing through a link would change
    // the snapshot.
    writeFile(outside + QStringLiteral("/bin/kelvara"), "someone else's");
    const QByteArray marker = ReleaseFolder::markerText({QStringLiteral("bin/kelvara")});
    const TarMember program = fileMember("Kelvara-0.5/bin/kelvara", "new program", 0755);
    const TarMember release = fileMember("Kelvara-0.5/kelvara.release", marker);
    // An absolute path that still lies in the temporary home, so a file written there would be
    // found and cleared away with it.
    const QByteArray escaped = QFile::encodeName(home.filePath(QStringLiteral("escaped.txt")));
    TarMember huge = fileMember("Kelvara-0.5/bin/kelvara", {}, 0755);
    // Eleven octal sevens are 8^11 - 1, or 8589934591 bytes, the most this field can state in
    // octal digits. No content follows, so the refusal has to come from the stated size.
    huge.sizeField = QByteArray("77777777777\0", 12);
    // Order matters in the link rows: a folder link comes before the program that would be written
    // through it. In the NUL row a part such as "..", NUL, "x" differs from ".." when compared
    // whole but ends after the dots as a C string. In the last row the first record is valid and
    // 12 bytes long; adding 12 to the next one's 9223372036854775800 passes the signed 64-bit
    // maximum, ...807.
    const struct {
        const char *name;
        QList<TarMember> members;
        const char *message;
    } rows[] = {
        {"a member with ../", {program, release, fileMember("Kelvara-0.5/../../escaped.txt", "x")},
         "“Kelvara-0.5/../../escaped.txt” leads out"},
        {"a member with an absolute path", {program, release, fileMember(escaped, "x")}, "is an absolute path"},
        {"an extended header's path with a NUL after \"..\"",
         {program, release, paxPathMember(QByteArray("Kelvara-0.5/..\0x/..\0x/escaped.txt", 33)), fileMember("Kelvara-0.5/x", "x")},
         "holds a NUL character"},
        {"a link, then a file through it",
         {release, otherMember("Kelvara-0.5/bin", '2', QFile::encodeName(outside + QStringLiteral("/bin"))), program},
         "“Kelvara-0.5/bin” is a link"},
        {"a hard link to a file outside",
         {release, otherMember("Kelvara-0.5/bin/kelvara", '1', QFile::encodeName(outside + QStringLiteral("/bin/kelvara")))},
         "“Kelvara-0.5/bin/kelvara” is a link"},
        {"the program a link", {release, otherMember("Kelvara-0.5/bin/kelvara", '2', "/bin/sh")}, "is a link"},
        {"a setuid program", {release, fileMember("Kelvara-0.5/bin/kelvara", "new program", 04755)}, "set-user-ID"},
        {"a setgid program", {release, fileMember("Kelvara-0.5/bin/kelvara", "new program", 02755)}, "set-group-ID"},
        {"a FIFO", {program, release, otherMember("Kelvara-0.5/bin/pipe", '6')}, "device or a FIFO"},
        {"a member twice", {program, release, program}, "comes twice"},
        {"a file below a file", {program, release, fileMember("Kelvara-0.5/bin/kelvara/x", "x")},
         "lies below something that is no folder"},
        {"a member larger than any release", {release, huge}, "is too large"},
        {"a member of another kind", {program, release, otherMember("Kelvara-0.5/share", 'S')},
         "of a kind an update does not hold"},
        {"an extended header's record length near 2^63",
         {program, release, paxMember("12 a=bcdefg\n9223372036854775800 path=x\n"), fileMember("Kelvara-0.5/x", "x")},
         "an extended header is malformed"},
    };
    const QMap<QString, QByteArray> before = entriesBelow(home.path());
    const InstallLocation location = InstallLocation::of(executable, home.path(), {});
    // Has to hold first: another kind would be refused whatever the archive contains, and the rows
    // would prove nothing.
    ASSERT_EQ(location.kind, InstallKind::selfContained);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString error = replaceProgramFolder(location, home.path(), tarGzOf(row.members));
        EXPECT_TRUE(error.startsWith(QStringLiteral("The update could not be unpacked: "))) << error.toStdString();
        // Read as UTF-8 because some of the messages contain curly quotes.
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.message))) << error.toStdString();
        // Compares the whole home after each row, so an escaped file, a changed link target or a
        // leftover work folder would show up in the row that caused it.
        EXPECT_EQ(entriesBelow(home.path()), before);
    }
    // A damaged or cut archive says so, also when only its gzip trailer
    // (the checksum and length of what it unpacks to, after the tar's end)
    // is wrong or missing.
    const QByteArray sound = tarGzOf({program, release});
    // Flips some bits of one byte, counted from the end; XOR with a value other than zero is sure
    // to change it. A gzip trailer is a four-byte checksum followed by a four-byte length, so 8
    // hits the first part and 4 the second.
    const auto changedAt = [&sound](qsizetype fromEnd) {
        QByteArray changed = sound;
        changed[changed.size() - fromEnd] = char(changed[changed.size() - fromEnd] ^ 0x55);
        return changed;
    };
    const struct {
        const char *name;
        QByteArray archive;
        const char *message;
    } damagedArchives[] = {
        {"cut in a member", sound.left(40), "the archive is damaged"},
        {"no gzip", QByteArray("not gzip at all"), "the archive is damaged"},
        {"a wrong checksum", changedAt(8), "its checksum does not match"},
        {"a wrong length", changedAt(4), "its checksum does not match"},
        {"cut before its trailer", sound.left(sound.size() - 8), "it ends early"},
    };
    for (const auto &damaged : damagedArchives) {
        SCOPED_TRACE(damaged.name);
        const QString error = replaceProgramFolder(location, home.path(), damaged.archive);
        EXPECT_TRUE(error.contains(QString::fromUtf8(damaged.message))) << error.toStdString();
        EXPECT_EQ(entriesBelow(home.path()), before);
    }
    // The same release without a trap is installed.
    EXPECT_EQ(replaceProgramFolder(location, home.path(), tarGzOf({program, release})), QString());
    EXPECT_EQ(readFile(executable), "new program");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(executable).constData(), &status), 0);
    // The mask takes in the set-user-ID, set-group-ID and sticky bits along with the ordinary
    // rights.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// Whatever modes its archive gives, a release unpacks writable by its owner
// alone: programs 0755, other files 0644, folders 0755 (less the umask).
TEST_F(UpdaterTest, AnArchiveCannotMakeTheProgramWritableByOthers)
{
    // The marker lists the files of the release but not itself.
    const QByteArray marker = ReleaseFolder::markerText(
        {QStringLiteral("bin/kelvara"), QStringLiteral("bin/kelvara-share"), QStringLiteral("share/kelvara/notes.txt")});
    // The modes are wrong in different ways: 0777, 0666 and 0622 let others write, and 0701 lacks
    // rights that a program should end up with.
    const QByteArray archive = tarGzOf({otherMember("Kelvara-0.5/bin", '5'), fileMember("Kelvara-0.5/bin/kelvara", "new program", 0777),
                                        fileMember("Kelvara-0.5/bin/kelvara-share", "share program", 0701),
                                        otherMember("Kelvara-0.5/share", '5'),
                                        fileMember("Kelvara-0.5/share/kelvara/notes.txt", "notes", 0666),
                                        fileMember("Kelvara-0.5/kelvara.release", marker, 0622)});
    const InstallLocation location = InstallLocation::of(executable, home.path(), {});
    ASSERT_EQ(location.kind, InstallKind::selfContained);
    ASSERT_EQ(replaceProgramFolder(location, home.path(), archive), QString());
    const struct {
        const char *path;
        mode_t mode;
    } expected[] = {
        {"bin/kelvara", 0755}, {"bin/kelvara-share", 0755}, {"share/kelvara/notes.txt", 0644}, {"kelvara.release", 0644},
    };
    for (const auto &file : expected) {
        SCOPED_TRACE(file.path);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + u'/' + QString::fromLatin1(file.path)).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, file.mode);
    }
    // The empty string stands for the program folder itself. "/share/kelvara" has no member of its
    // own in the archive and comes into being through the file below it.
    for (const char *inner : {"", "/bin", "/share", "/share/kelvara"}) {
        SCOPED_TRACE(inner);
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + QString::fromLatin1(inner)).constData(), &status), 0);
        // The owner must have full rights and nobody else may write. Whether others may read is
        // left open, since that depends on the umask.
        EXPECT_EQ(status.st_mode & (S_IRWXU | S_IWGRP | S_IWOTH), S_IRWXU);
    }
}

// Only a folder that is still exactly the release is replaced: one the user
// added a file to since the start, or the home folder of a program run as
// ~/bin/kelvara, is left as it is.
TEST_F(UpdaterTest, AFolderThatIsNoLongerTheReleaseIsNotReplaced)
{
    // Holds nothing objectionable, so a refusal must come from the state of the folder.
    const QByteArray archive = tarGzOf({fileMember("Kelvara-0.5/bin/kelvara", "new program", 0755),
                                        fileMember("Kelvara-0.5/kelvara.release", ReleaseFolder::markerText({QStringLiteral("bin/kelvara")}))});
    InstallLocation location = InstallLocation::of(executable, home.path(), {});
    ASSERT_EQ(location.kind, InstallKind::selfContained);
    // Added after the location was worked out, so the replacement has to look at the folder again
    // and cannot go by the kind found earlier.
    writeFile(folder + QStringLiteral("/share/kelvara/mine.txt"), "the user's");
    const QMap<QString, QByteArray> before = entriesBelow(home.path());
    const QString error = replaceProgramFolder(location, home.path(), archive);
    EXPECT_TRUE(error.contains(QStringLiteral("“share/kelvara/mine.txt”, which is not the release's"))) << error.toStdString();
    EXPECT_EQ(entriesBelow(home.path()), before);

    // The home folder taken for a program folder, as an earlier version did.
    writeFile(home.filePath(QStringLiteral("bin/kelvara")), "program", QFile::ReadOwner | QFile::ExeOwner);
    // Put together by hand with the home itself as program folder. The kind says selfContained,
    // yet the replacement must still refuse, or the user's other files would go with it.
    location = InstallLocation{InstallKind::selfContained, home.filePath(QStringLiteral("bin/kelvara")), home.path()};
    const QMap<QString, QByteArray> homeBefore = entriesBelow(home.path());
    EXPECT_FALSE(replaceProgramFolder(location, home.path(), archive).isEmpty());
    EXPECT_EQ(entriesBelow(home.path()), homeBefore);
}

} // namespace
