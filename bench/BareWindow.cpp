// The bare baseline of the idle-memory figures (kelvara_bench_window's
// IdleMemory/bare-qt-window): a QApplication showing a main window with the
// documents of the library database named as its argument in a table
// (BareDocumentTable), in a program that links Qt's widgets and SQLite and
// nothing else of ours or of the web engine, so that the baseline maps only
// what any Qt window over the same rows maps. Prints its figures in the idle
// children's report format ("idle <rss> <pss>", "process program <rss> <pss>
// <mapped>") 3 s after the window shows.
#include "BareDocumentTable.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTableView>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: kelvara_bench_bare_window <library database>\n", stderr);
        return 2;
    }
    kelvara::BareDocumentTable documents(QString::fromLocal8Bit(argv[1]));
    QMainWindow window;
    auto *table = new QTableView;
    table->setModel(&documents);
    window.setCentralWidget(table);
    window.resize(1200, 800);
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const long long resident = kelvara::residentKB();
    const long long proportional = kelvara::proportionalKB();
    std::printf("idle %lld %lld\nprocess program %lld %lld %s\n", resident, proportional, resident, proportional,
                kelvara::mappedLargeLibraries(QCoreApplication::applicationPid()).constData());
    return 0;
}
