#pragma once

// Invoices made the way many small firms make them: a spreadsheet in
// LibreOffice Calc, printed to PDF by LibreOffice itself. The tests write
// each sheet as a flat OpenDocument spreadsheet and convert all of them in
// one run of `soffice --headless --convert-to pdf` (LibreOffice Calc is
// among the packages scripts/bootstrap installs).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>

namespace kelvara::test {

// One sheet: the widths of its columns in centimetres and its rows of cells.
// A cell's text may start with marks for its style: "#" a heading (18 pt,
// bold), "*" bold, ">" right-aligned (">*" both).
struct OfficeSheet
{
    QString name; // the file's name without extension
    QList<double> columnWidths;
    QList<QStringList> rows;
};

inline QString officeCell(QString text)
{
    if (text.isEmpty())
        return QStringLiteral("<table:table-cell/>");
    QString style;
    if (text.startsWith(u'#')) {
        style = QStringLiteral("h");
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String(">*"))) {
        style = QStringLiteral("rb");
        text.remove(0, 2);
    } else if (text.startsWith(u'>')) {
        style = QStringLiteral("r");
        text.remove(0, 1);
    } else if (text.startsWith(u'*')) {
        style = QStringLiteral("b");
        text.remove(0, 1);
    }
    return QStringLiteral("<table:table-cell%1 office:value-type=\"string\"><text:p>%2</text:p></table:table-cell>")
        .arg(style.isEmpty() ? QString() : QStringLiteral(" table:style-name=\"%1\"").arg(style), text.toHtmlEscaped());
}

// The sheet as a flat OpenDocument spreadsheet (.fods).
inline QByteArray flatSpreadsheet(const OfficeSheet &sheet)
{
    QString columnStyles, columns, rows;
    for (int i = 0; i < sheet.columnWidths.size(); ++i) {
        columnStyles += QStringLiteral("<style:style style:name=\"c%1\" style:family=\"table-column\">"
                                       "<style:table-column-properties style:column-width=\"%2cm\"/></style:style>\n")
                            .arg(i)
                            .arg(sheet.columnWidths[i]);
        columns += QStringLiteral("<table:table-column table:style-name=\"c%1\"/>").arg(i);
    }
    for (const QStringList &row : sheet.rows) {
        rows += QStringLiteral("<table:table-row>");
        for (const QString &cell : row)
            rows += officeCell(cell);
        rows += row.isEmpty() ? QStringLiteral("<table:table-cell/></table:table-row>\n")
                              : QStringLiteral("</table:table-row>\n");
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
               "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
               "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
               "<office:automatic-styles>\n%1"
               "<style:style style:name=\"b\" style:family=\"table-cell\"><style:text-properties fo:font-weight=\"bold\"/></style:style>\n"
               "<style:style style:name=\"h\" style:family=\"table-cell\"><style:text-properties fo:font-size=\"18pt\" fo:font-weight=\"bold\"/></style:style>\n"
               "<style:style style:name=\"r\" style:family=\"table-cell\"><style:paragraph-properties fo:text-align=\"end\"/></style:style>\n"
               "<style:style style:name=\"rb\" style:family=\"table-cell\"><style:paragraph-properties fo:text-align=\"end\"/>"
               "<style:text-properties fo:font-weight=\"bold\"/></style:style>\n"
               "</office:automatic-styles>\n"
               "<office:body><office:spreadsheet><table:table table:name=\"Invoice\">%2\n%3</table:table>"
               "</office:spreadsheet></office:body></office:document>\n")
        .arg(columnStyles, columns, rows)
        .toUtf8();
}

// The sheets printed to PDF by LibreOffice, by name; nothing (and `error`
// says why) when LibreOffice is missing or fails.
inline std::optional<QMap<QString, QByteArray>> officePdfs(const QList<OfficeSheet> &sheets, QString &error)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        error = QStringLiteral("LibreOffice (soffice) is missing: run scripts/bootstrap");
        return std::nullopt;
    }
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QStringList arguments{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                          QStringLiteral("--outdir"), dir.filePath(QStringLiteral("pdf"))};
    for (const OfficeSheet &sheet : sheets) {
        QFile file(dir.filePath(sheet.name + QStringLiteral(".fods")));
        if (!file.open(QIODevice::WriteOnly) || file.write(flatSpreadsheet(sheet)) < 0) {
            error = QStringLiteral("cannot write ") + file.fileName();
            return std::nullopt;
        }
        arguments.append(file.fileName());
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(soffice, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        error = QStringLiteral("soffice failed: ") + QString::fromUtf8(process.readAll());
        return std::nullopt;
    }
    QMap<QString, QByteArray> pdfs;
    for (const OfficeSheet &sheet : sheets) {
        QFile pdf(dir.filePath(QStringLiteral("pdf/") + sheet.name + QStringLiteral(".pdf")));
        if (!pdf.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("soffice wrote no ") + pdf.fileName() + u' ' + QString::fromUtf8(process.readAll());
            return std::nullopt;
        }
        pdfs.insert(sheet.name, pdf.readAll());
    }
    return pdfs;
}

} // namespace kelvara::test
