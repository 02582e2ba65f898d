#pragma once

// The words Tesseract reads on a photograph of the virtual display, for the
// end-to-end tests that find a caption or a row on the screen.

#include "VirtualDisplay.h"
#include "support/TestImages.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara::test {

// One word Tesseract reads on a photograph, in the photograph's pixels.
struct Word
{
    QString text;
    QRect box;
};

// How the screen shows text: dark on a light ground, or (in a dark
// appearance) light on a dark ground.
enum class Ink { DarkOnLight, LightOnDark };

// The words of the test image `imageName`, read from a copy scaled up three
// times and made black on white (the inspector's captions are small and
// grey). With `area`, only the words in that part of the image (read alone,
// which is quicker), still in the whole image's pixels.
inline QList<Word> readWords(const QString &imageName, const std::optional<QRect> &area = std::nullopt,
                             Ink ink = Ink::DarkOnLight)
{
    const QString path = testImagesFolder() + u'/' + imageName + QStringLiteral(".png");
    const QImage photo = area ? QImage(path).copy(*area) : QImage(path);
    const QPoint offset = area ? area->topLeft() : QPoint();
    QImage image = photo.convertToFormat(QImage::Format_Grayscale8)
                       .scaled(photo.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            line[x] = ink == Ink::DarkOnLight ? (line[x] < 192 ? 0 : 255) : (line[x] < 128 ? 255 : 0);
    }
    const QString scaled = path + QStringLiteral(".x3.png");
    image.save(scaled);
    QProcess tesseract;
    // One thread: OpenMP's spinning threads make a read take minutes on a
    // busy machine.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"), {scaled, QStringLiteral("stdout"), QStringLiteral("--psm"),
                                                  QStringLiteral("11"), QStringLiteral("tsv")});
    tesseract.waitForFinished(120000);
    QFile::remove(scaled);
    QList<Word> words;
    const QList<QByteArray> lines = tesseract.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 12 || fields[0] != "5" || fields[11].trimmed().isEmpty())
            continue;
        words.append({QString::fromUtf8(fields[11]).trimmed(),
                      QRect(fields[6].toInt() / 3, fields[7].toInt() / 3, fields[8].toInt() / 3, fields[9].toInt() / 3)
                          .translated(offset)});
    }
    return words;
}

// Photographs `display` as the test image `imageName` and reads its words
// (in `area` alone, when given).
inline QList<Word> photographWords(const VirtualDisplay &display, const QString &imageName,
                                   const std::optional<QRect> &area = std::nullopt, Ink ink = Ink::DarkOnLight)
{
    display.photograph(imageName);
    return readWords(imageName, area, ink);
}

// The first word reading `text` that begins at `minX` or to its right.
inline std::optional<Word> findWord(const QList<Word> &words, const QString &text, int minX = 0)
{
    for (const Word &word : words) {
        if (word.text == text && word.box.x() >= minX)
            return word;
    }
    return std::nullopt;
}

// The first word reading `text` that begins left of `maxX`.
inline std::optional<Word> findWordLeftOf(const QList<Word> &words, const QString &text, int maxX)
{
    for (const Word &word : words) {
        if (word.text == text && word.box.x() < maxX)
            return word;
    }
    return std::nullopt;
}

// The words with their places, for a failure's message.
inline QString describe(const QList<Word> &words)
{
    QStringList texts;
    for (const Word &word : words)
        texts.append(QStringLiteral("%1@%2,%3").arg(word.text).arg(word.box.x()).arg(word.box.y()));
    return texts.join(u' ');
}

} // namespace kelvara::test
