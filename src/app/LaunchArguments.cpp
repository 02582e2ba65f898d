/*
 * Sorts the raw argument list into one request, a list of item URLs and a few test flags, in a
 * single pass from left to right. Each argument is tried as an item, then as one of the program's
 * own switches, then as a Qt option; whatever is left over ends the pass as a usage error. The Qt
 * tables tell how many arguments to step over, so that an option's value is not taken for a file.
 * The text functions at the end supply what the printing requests show.
 */
#include "app/LaunchArguments.h"

#include "app/inbound/ScriptCommandLine.h"
#include "core/foundation/environment/Version.h"

#include <QDir>

namespace kelvara {
namespace {

// The options the application object and its platform plugins take out of
// the command line, written with one dash; Qt accepts two as well.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("-platform"),     QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"),       QStringLiteral("-qwindowgeometry"),    QStringLiteral("-geometry"),
    QStringLiteral("-qwindowtitle"), QStringLiteral("-title"),              QStringLiteral("-qwindowicon"),
    QStringLiteral("-icon"),         QStringLiteral("-session"),            QStringLiteral("-style"),
    QStringLiteral("-stylesheet"),   QStringLiteral("-display"),            QStringLiteral("-name"),
    QStringLiteral("-visual"),       QStringLiteral("-ncols"),
};
// These stand alone. Listed among the options with a value instead, "-reverse a.pdf" would swallow
// the file.
const QStringList kQtFlags = {QStringLiteral("-reverse"), QStringLiteral("-testability"),
                              QStringLiteral("-widgetcount"), QStringLiteral("-nograb"),
                              QStringLiteral("-dograb"),  QStringLiteral("-sync"), QStringLiteral("-cmap")};
// The equals sign is part of the prefix: "-style=fusion" matches here and spans one argument,
// while a bare "-style" is found in the first table and spans two.
const QStringList kQtOptionsJoined = {QStringLiteral("-style="), QStringLiteral("-stylesheet="),
                                      QStringLiteral("-qmljsdebugger=")};

// How many arguments a Qt option at `argument` spans: 0 when it is none.
int qtOptionLength(const QString &argument)
{
    // Drops one of two dashes, so "--platform" is looked up as "-platform".
    const QString option = argument.startsWith(QLatin1String("--")) ? argument.mid(1) : argument;
    if (kQtFlags.contains(option))
        return 1;
    if (kQtOptionsWithValue.contains(option))
        return 2;
    for (const QString &prefix : kQtOptionsJoined) {
        if (option.startsWith(prefix))
            return 1;
    }
    return 0;
}

// With the working folder /home/u/docs, "../a.pdf" becomes the file URL of /home/u/a.pdf. Whether
// the file exists is not checked here.
QUrl itemURL(const QString &text, const QString &workingFolder)
{
    const QUrl url(text, QUrl::StrictMode);
    // "C:..." or a path with a colon is no URL; a scheme has two letters or more.
    if (url.isValid() && url.scheme().size() >= 2 && !text.startsWith(u'/'))
        return url;
    return QUrl::fromLocalFile(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(text)));
}

} // namespace

LaunchArguments LaunchArguments::parse(const QStringList &arguments, const QString &workingFolder)
{
    LaunchArguments parsed;
    // value(1) yields an empty string when there is no argument, so no size check is needed. The
    // switch counts in first place only, and the return comes before the loop because the loop
    // would refuse the script command's own switches.
    if (arguments.value(1) == QLatin1String("--script")) {
        parsed.request = Request::script;
        return parsed;
    }
    // Remembered rather than acted on at once, so that an unknown switch later in the line still
    // wins: "--help --bogus" is a usage error.
    bool help = false;
    bool version = false;
    bool onlyItems = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // An empty argument is dropped, since resolving it would give the working folder itself. A
        // lone "-" counts as a switch and is refused unless it follows "--".
        if (onlyItems || !argument.startsWith(u'-')) {
            if (!argument.isEmpty())
                parsed.items.append(itemURL(argument, workingFolder));
        } else if (argument == QLatin1String("--")) {
            onlyItems = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (argument == QLatin1String("--test-crash")) {
            parsed.testCrash = true;
        } else if (argument == QLatin1String("--test-resign-active")) {
            parsed.testResignActive = true;
        } else if (argument == QLatin1String("--test-short-watch-delay")) {
            parsed.testShortWatchDelay = true;
        } else if (const int length = qtOptionLength(argument); length > 0) {
            // The loop's own increment covers the option, so only its value is added: for
            // "-platform offscreen a.pdf", i goes from 1 to 2 and the loop continues at 3. If the
            // value is missing, i passes the end and the loop stops.
            i += length - 1;
        } else {
            // Items and flags collected so far stay in the result, so a caller has to look at the
            // request first.
            parsed.request = Request::usageError;
            parsed.unknownSwitch = argument;
            return parsed;
        }
    }
    // Help wins when both were given.
    if (help)
        parsed.request = Request::help;
    else if (version)
        parsed.request = Request::version;
    return parsed;
}

QString LaunchArguments::usageLine()
{
    return QStringLiteral("Usage: kelvara [--help] [--version] [--] [FILE | URL ...]\n"
                          "       kelvara --script export|import|replace-file|workspace-id|find|sum ...");
}

QString LaunchArguments::versionText()
{
    // The two literals are joined at compile time, so KELVARA_VERSION has to be a string literal.
    return QStringLiteral("kelvara " KELVARA_VERSION);
}

QString LaunchArguments::helpText()
{
    // Kept by hand beside parse(): a switch added there needs its line here as well.
    return usageLine()
           + QStringLiteral(
               "\n\n"
               "Starts Kelvara, or hands the files and links to the Kelvara that runs already.\n"
               "\n"
               "  FILE                  a library folder (\"*.kelvara-space\") to open, or documents\n"
               "                        to import into the open library (the last library opens\n"
               "                        first when none is open)\n"
               "  URL                   a kelvara:// link: kelvara://import?content=BASE64 imports a\n"
               "                        document, kelvara://support?body=TEXT fills the support form\n"
               "  --                    what follows is a file or a link, even when it starts with \"-\"\n"
               "  -h, --help            print this help and exit\n"
               "  --version             print the version and exit\n"
               "  --test-crash          crash on purpose once crash reporting runs (tests)\n"
               "  --test-resign-active  act as if the program lost the focus once a library is\n"
               "                        ready (tests)\n"
               "  --test-short-watch-delay  watched folders import one second after a change\n"
               "                        instead of ten (tests)\n"
               "  Qt's own options (-platform NAME, -style NAME, -reverse ...) are passed to Qt.\n"
               "\n")
           + ScriptCommandLine::helpText()
           + QStringLiteral("\n\nExit status: 0 done, 1 failed, 2 a wrong command line.");
}

} // namespace kelvara
