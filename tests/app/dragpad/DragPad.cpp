// A small window for the program tests that drag and drop between programs:
//   kelvara_test_dragpad source <file>    a drag of the file (its URL and, for
//                                         a PDF, its bytes) starts on a press;
//   kelvara_test_dragpad target <folder>  files dropped here are copied into
//                                         the folder, as a file manager does;
//   kelvara_test_dragpad copy <file>      the file is on the clipboard (its
//                                         URL and, for a PDF, its bytes), as
//                                         a file manager copies it, while the
//                                         pad runs;
//   kelvara_test_dragpad clipboard        prints the clipboard's text, as a
//                                         paste into another program gets it.
// Prints one line per event to standard output ("entered", "dropped <n>",
// "accepted <action>" when the window under a drag answers, "drag ended
// <action>").
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Pad : public QLabel
{
public:
    Pad(QString mode, QString path) : m_mode(std::move(mode)), m_path(std::move(path))
    {
        setWindowTitle(QStringLiteral("DragPad ") + m_mode.left(1).toUpper() + m_mode.mid(1));
        setText(m_mode + u' ' + QFileInfo(m_path).fileName());
        setAlignment(Qt::AlignCenter);
        setAcceptDrops(m_mode == QLatin1String("target"));
        resize(300, 200);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_mode != QLatin1String("source") || event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(filePayload());
        // A drop let go before the window under the pointer has answered is
        // refused, so a test waits for this line before it lets go.
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            say(QStringLiteral("accepted %1").arg(int(action)));
        });
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
        say(QStringLiteral("drag ended %1").arg(int(action)));
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasUrls()) {
            event->acceptProposedAction();
            say(QStringLiteral("entered"));
        }
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        int copied = 0;
        for (const QUrl &url : event->mimeData()->urls()) {
            const QString from = url.toLocalFile();
            const QString to = QDir(m_path).filePath(QFileInfo(from).fileName());
            QFile::remove(to);
            copied += QFile::copy(from, to) ? 1 : 0;
        }
        event->acceptProposedAction();
        say(QStringLiteral("dropped %1").arg(copied));
    }

public:
    // The file as a file manager offers it.
    QMimeData *filePayload() const
    {
        auto *payload = new QMimeData;
        payload->setUrls({QUrl::fromLocalFile(m_path)});
        QFile file(m_path);
        if (m_path.endsWith(QLatin1String(".pdf")) && file.open(QIODevice::ReadOnly))
            payload->setData(QStringLiteral("application/pdf"), file.readAll());
        return payload;
    }

private:
    QString m_mode;
    QString m_path;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 2 && arguments.at(1) == QLatin1String("clipboard")) {
        say(QGuiApplication::clipboard()->text());
        return 0;
    }
    if (arguments.size() != 3)
        return 2;
    Pad pad(arguments.at(1), arguments.at(2));
    pad.show();
    if (arguments.at(1) == QLatin1String("copy"))
        QGuiApplication::clipboard()->setMimeData(pad.filePayload());
    say(QStringLiteral("shown"));
    return application.exec();
}
