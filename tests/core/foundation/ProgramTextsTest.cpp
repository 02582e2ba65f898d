// The program's texts name what runs on this system: no text the user sees
// and no log line speaks of another platform's services (its cloud drive,
// its text recognition, its scripting, file manager, search, launcher or
// password store). The texts are the translation tables the program loads,
// the desktop files it installs and every string literal of its sources
// (log lines, notes, error texts, interface texts).
//
// Keys, hash tags, stored values, file formats, help-link identifiers and
// type identifiers keep their names; they are the allow-list below.

#include "support/Printers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

struct Literal
{
    int line = 0;
    QString text; // as spelled between the quotes, escapes unresolved
};

// True when the identifier that ends with the "R" at `at` is a raw string's
// prefix: "R", "u8R", "uR", "UR" or "LR".
bool isRawStringPrefix(const QString &source, qsizetype at)
{
    qsizetype start = at;
    while (start > 0 && (source.at(start - 1).isLetterOrNumber() || source.at(start - 1) == u'_'))
        --start;
    static const QStringList prefixes{QStringLiteral("R"), QStringLiteral("u8R"), QStringLiteral("uR"),
                                      QStringLiteral("UR"), QStringLiteral("LR")};
    return prefixes.contains(source.mid(start, at + 1 - start));
}

// The string literals of a C++ source text: comments, character literals and
// the paths of #include lines skipped; raw strings read to their closing
// delimiter; a digit separator (1'000) is no character literal.
QList<Literal> stringLiterals(const QString &source)
{
    QList<Literal> found;
    const QStringView text(source);
    int line = 1;
    const qsizetype size = source.size();
    const auto lineAt = [text](qsizetype from, qsizetype to) { return int(text.mid(from, to - from).count(u'\n')); };
    qsizetype i = 0;
    bool lineStart = true;
    while (i < size) {
        const QChar c = source.at(i);
        if (c == u'\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == u'#') {
            // A preprocessor line: "#include "x.h"" holds a path, not a text.
            // Other directives are read on.
            const qsizetype end = source.indexOf(u'\n', i);
            const QStringView directive = text.mid(i + 1, end < 0 ? size - i - 1 : end - i - 1).trimmed();
            if (directive.startsWith(u"include")) {
                i = end < 0 ? size : end;
                continue;
            }
        }
        if (!c.isSpace())
            lineStart = false;
        if (text.mid(i, 2) == u"//") {
            const qsizetype end = source.indexOf(u'\n', i);
            i = end < 0 ? size : end;
            continue;
        }
        if (text.mid(i, 2) == u"/*") {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? size : end + 2;
            line += lineAt(i, stop);
            i = stop;
            continue;
        }
        if (c == u'R' && i + 1 < size && source.at(i + 1) == u'"' && isRawStringPrefix(source, i)) {
            const qsizetype open = source.indexOf(u'(', i + 2);
            if (open < 0)
                break;
            const QString closing = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(closing, open + 1);
            const qsizetype stop = end < 0 ? size : end;
            found.append({line, source.mid(open + 1, stop - open - 1)});
            line += lineAt(i, stop);
            i = end < 0 ? size : end + closing.size();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            if (c == u'\'' && i > 0 && source.at(i - 1).isLetterOrNumber()) {
                // A digit separator when the token before it is a number.
                qsizetype start = i;
                while (start > 0 && (source.at(start - 1).isLetterOrNumber() || source.at(start - 1) == u'\''))
                    --start;
                if (source.at(start).isDigit()) {
                    ++i;
                    continue;
                }
            }
            qsizetype j = i + 1;
            while (j < size && source.at(j) != c && source.at(j) != u'\n')
                j += source.at(j) == u'\\' ? 2 : 1;
            if (c == u'"')
                found.append({line, source.mid(i + 1, std::min(j, size) - i - 1)});
            i = std::min(j + 1, size);
            continue;
        }
        ++i;
    }
    return found;
}

// The names of the other platform's services, and of the platform itself.
const QRegularExpression &platformNames()
{
    static const QRegularExpression names(
        QStringLiteral("icloud|apple|\\bfinder\\b|\\bspotlight\\b|\\bdock\\b|\\bkeychain\\b|\\bmac\\s?os\\b|\\bos\\s?x\\b|"
                       "\\bmac\\b|\\bapp\\s?store\\b|\\bsafari\\b|mail\\.app|touch\\s?id|\\blaunchpad\\b|quick\\s?look|"
                       "airdrop|\\bsiri\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return names;
}

// Spellings that keep a platform name because something outside the text
// relies on them.
const QList<QRegularExpression> &allowedSpellings()
{
    static const QList<QRegularExpression> allowed = [] {
        const char *const patterns[] = {
            // The log's hash tag of the sync folder's downloads, also the
            // anchor of the help page about it.
            "#icloud\\b",
            // Translation keys ("icloud.download.title",
            // "error.applescript.bankx", "s.spotlight.status") and the symbol
            // of the download view.
            "^(\\w+\\.)*(icloud|applescript|spotlight)(\\.\\w+)+$",
            "^(\\w+\\.)+spotlight$",
            // The desktop search's log hash tag, and the application action
            // that opens a document found by it.
            "#spotlight\\b",
            "^spotlight-open$",
            // The help link's identifier; the stored origin of imports made
            // through the script commands.
            "^icloud$",
            "^applescript$",
            // The placeholder file a cloud drive leaves for a file that has
            // not arrived, written by other devices.
            "\\.icloud\\b",
            // Type and pasteboard identifiers.
            "com\\.apple\\.[\\w.-]+",
            // The folder of another system's cloud drive, as paths hold it.
            "com~apple~CloudDocs",
            // The property list format's document type.
            "-//Apple//DTD PLIST 1\\.0//EN",
            "http://www\\.apple\\.com/DTDs/PropertyList-1\\.0\\.dtd",
        };
        QList<QRegularExpression> list;
        for (const char *pattern : patterns)
            list.append(QRegularExpression(QLatin1String(pattern)));
        return list;
    }();
    return allowed;
}

// Literals of one file that keep a name: the storage kind other devices
// report and their names of another system's drive folders, which nothing
// on this system shows.
bool isAllowedLiteral(const QString &file, const QString &text)
{
    static const QList<std::pair<QString, QString>> literals{
        {QStringLiteral("core/foundation/environment/MxStorageLocation.cpp"), QStringLiteral("iCloud")},
        {QStringLiteral("core/foundation/environment/MxStorageLocation.cpp"), QStringLiteral("iCloud app container")},
        {QStringLiteral("core/foundation/environment/MxStorageLocation.cpp"), QStringLiteral("iCloud Drive ")},
        {QStringLiteral("core/foundation/environment/MxStorageLocation.cpp"), QStringLiteral("iCloud Drive")},
        // The other system's privacy settings, which the banking script's
        // alert opens there; that script never runs here.
        {QStringLiteral("gui/inspector/MVInfoBank.cpp"),
         QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation")},
    };
    return literals.contains(std::pair(file, text));
}

// The platform name `text` holds once the allowed spellings are taken out,
// or an empty text.
QString platformNameIn(const QString &text)
{
    QString rest = text;
    for (const QRegularExpression &allowed : allowedSpellings())
        rest.replace(allowed, QStringLiteral(" "));
    return platformNames().match(rest).captured();
}

QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

TEST(ProgramTexts, LiteralsAreFoundInCodeAndNowhereElse)
{
    const QString source = QStringLiteral(
        "#include \"core/storage/ICloudWorkspaceStorage.h\"\n"
        "// log.info(\"Apple in a comment\");\n"
        "/* \"iCloud\" in a block\n comment */ int n = 1'000'000; char c = '\"';\n"
        "log.info(QStringLiteral(\"Finder: \\\"quoted\\\"\") + u'x');\n"
        "auto raw = R\"x(Spotlight \"here\")x\";\n"
        "const char *k = u8\"Keychain\", *w = L\"Dock\";\n");
    const QList<Literal> literals = stringLiterals(source);
    QStringList texts;
    QList<int> lines;
    for (const Literal &literal : literals) {
        texts.append(literal.text);
        lines.append(literal.line);
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("Finder: \\\"quoted\\\""), QStringLiteral("Spotlight \"here\""),
                                  QStringLiteral("Keychain"), QStringLiteral("Dock")}));
    EXPECT_EQ(lines, QList<int>({5, 6, 7, 7}));
}

TEST(ProgramTexts, PlatformNamesAreFoundUnlessKeptForAReason)
{
    const struct {
        const char *text;
        const char *name;
    } cases[] = {
        {"Apple Vision OCR: start", "Apple"},
        {"Applescript: Processing ", "Apple"},
        {"Downloading iCloud files for library", "iCloud"},
        {"#lib iCloud download complete", "iCloud"},
        {"Show in Finder", "Finder"},
        {"Keep in the Dock", "Dock"},
        {"Saved in the keychain", "keychain"},
        {"Requires macOS 14", "macOS"},
        {"Write a review in the App Store", "App Store"},
        {"#icloud Download failed: ", ""},
        {"icloud.download.title", ""},
        {"applescript.nolib", ""},
        {"error.applescript.bankx.permission", ""},
        {"applescript", ""},
        {"/help?ref=app#icloud", ""},
        {"com.apple.mail.emlx", ""},
        {".icloud", ""},
        {"doWriteAppStoreReview:", ""},
        {"Tesseract OCR: start", ""},
        {"Downloading files of the sync folder for library", ""},
        {"Docked panels, a pathfinder and a machine", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platformNameIn(QString::fromUtf8(c.text)), QString::fromUtf8(c.name));
    }
}

TEST(ProgramTexts, SourceLiteralsNameNoServiceOfAnotherPlatform)
{
    const QDir root(QStringLiteral(KELVARA_SOURCE_DIR "/src"));
    ASSERT_TRUE(root.exists()) << root.path().toStdString();
    QStringList findings;
    int files = 0;
    int literals = 0;
    QDirIterator it(root.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.def")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = root.relativeFilePath(path);
        ++files;
        for (const Literal &literal : stringLiterals(readAll(path))) {
            ++literals;
            if (isAllowedLiteral(file, literal.text))
                continue;
            if (const QString name = platformNameIn(literal.text); !name.isEmpty())
                findings.append(file + u':' + QString::number(literal.line) + QStringLiteral(": \"") + literal.text
                                + QStringLiteral("\" names ") + name);
        }
    }
    // A scan that reads nothing would pass; the program has far more.
    EXPECT_GT(files, 300);
    EXPECT_GT(literals, 5000);
    EXPECT_EQ(findings, QStringList()) << findings.join(u'\n').toStdString();
}

TEST(ProgramTexts, TranslationsAndDesktopFilesNameNoServiceOfAnotherPlatform)
{
    QStringList findings;
    int texts = 0;
    const QStringList tables = QDir(QStringLiteral(":/translations")).entryList({QStringLiteral("*.json")});
    EXPECT_TRUE(tables.contains(QStringLiteral("en.json"))) << tables.join(u' ').toStdString();
    for (const QString &table : tables) {
        const QJsonObject entries =
            QJsonDocument::fromJson(readAll(QStringLiteral(":/translations/") + table).toUtf8()).object();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            ++texts;
            for (const QString &text : {entry.key(), entry.value().toString()}) {
                if (const QString name = platformNameIn(text); !name.isEmpty())
                    findings.append(table + QStringLiteral(": \"") + text + QStringLiteral("\" names ") + name);
            }
        }
    }
    EXPECT_GT(texts, 50);

    const QDir desktop(QStringLiteral(KELVARA_SOURCE_DIR "/resources/desktop"));
    const QStringList desktopFiles = desktop.entryList(QDir::Files);
    EXPECT_FALSE(desktopFiles.isEmpty());
    for (const QString &file : desktopFiles) {
        const QStringList lines = readAll(desktop.filePath(file)).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (const QString name = platformNameIn(lines.at(i)); !name.isEmpty())
                findings.append(file + u':' + QString::number(i + 1) + QStringLiteral(": ") + lines.at(i)
                                + QStringLiteral(" names ") + name);
        }
    }
    EXPECT_EQ(findings, QStringList()) << findings.join(u'\n').toStdString();
}

} // namespace
} // namespace kelvara
