/*
 * Checks the text contracts around the web-to-PDF code: the key-value report on a fallback, the
 * reading of an image-loading answer, the names of failures and the choice of engine from the
 * settings. No page is rendered; reports and sources are filled in by hand, and the tests share no
 * state. The tables run row by row under SCOPED_TRACE, so a failed check names its row. The engine
 * test also records the log, because a bad setting shows itself by a warning as well as by the
 * engine returned.
 */
#include "core/pdf/web2pdf/mxWebToPDF.h"
#include "core/pdf/web2pdf/mxWebToPDFModern.h"
#include "support/LogRecorder.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Sizes are probed on both sides of each limit, and each limit belongs to the bucket above it:
// 99999 bytes are <100k, 100000 bytes are already <1m.
TEST(WebToPDFReportTest, FieldsCarryTheReportAndBucketTheSize)
{
    // The é takes two bytes in UTF-8, so 9998 letters and one é make 10000 bytes in only 9999
    // characters. Counting characters would put that row into <10k.
    const struct
    {
        // The first word doubles as the expected source field, so a new row must begin with the
        // case name of its source.
        const char *name;
        mxWebToPDFSource source;
        const char *bucket;
    } cases[] = {
        {"url", mxWebToPDFSource::url(QUrl(QStringLiteral("https://example.org/"))), "n/a"},
        {"string of 9999 UTF-8 bytes", mxWebToPDFSource::string(QString(9997, u'a') + QStringLiteral("é")), "<10k"},
        {"string of 10000 UTF-8 bytes", mxWebToPDFSource::string(QString(9998, u'a') + QStringLiteral("é")), "<100k"},
        {"data of 99999 bytes", mxWebToPDFSource::data(QByteArray(99999, 'a')), "<100k"},
        {"data of 100000 bytes", mxWebToPDFSource::data(QByteArray(100000, 'a')), "<1m"},
        {"data of 999999 bytes", mxWebToPDFSource::data(QByteArray(999999, 'a')), "<1m"},
        {"data of 1000000 bytes", mxWebToPDFSource::data(QByteArray(1000000, 'a')), ">=1m"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        mxWebToPDFFallbackReport report;
        report.source = row.source.caseName();
        report.reason = QStringLiteral("contentProcessCrashed");
        report.loadFailed = true;
        report.legacySucceeded = true;
        report.inputBytes = row.source.inputBytes();
        const QMap<QString, QString> fields = report.fields();
        EXPECT_EQ(fields.value(QStringLiteral("web2pdf.size")), QString::fromUtf8(row.bucket));
        EXPECT_EQ(fields.value(QStringLiteral("web2pdf.source")), QString::fromUtf8(row.name).section(u' ', 0, 0));
        EXPECT_EQ(fields.value(QStringLiteral("web2pdf.reason")), QStringLiteral("contentProcessCrashed"));
        EXPECT_EQ(fields.value(QStringLiteral("web2pdf.load_failed")), QStringLiteral("yes"));
        EXPECT_EQ(fields.value(QStringLiteral("web2pdf.timed_out")), QStringLiteral("no"));
        EXPECT_EQ(fields.value(QStringLiteral("web2pdf.legacy")), QStringLiteral("ok"));
        // The exact count makes an added key fail here until the test covers it.
        EXPECT_EQ(fields.size(), 6);
    }
}

// loadFailed and legacySucceeded are left unset, so the expected text also fixes their defaults,
// which read as no and failed.
TEST(WebToPDFReportTest, LogTextListsThePairsSortedByKey)
{
    mxWebToPDFFallbackReport report;
    report.source = QStringLiteral("string");
    report.reason = QStringLiteral("unknown");
    report.timedOut = true;
    report.inputBytes = 12;
    EXPECT_EQ(report.logText(), QStringLiteral("web2pdf.legacy=failed web2pdf.load_failed=no web2pdf.reason=unknown "
                                               "web2pdf.size=<10k web2pdf.source=string web2pdf.timed_out=yes"));
}

// An answer is two non-negative numbers split at colons. Empty parts are dropped, so ::2::2: reads
// as 2 and 2, while a lone number, a third one, letters, a minus sign or a leading space give no
// answer.
TEST(WebToPDFReportTest, ImageProbeAnswersAreReadStrictly)
{
    const struct
    {
        const char *answer;
        std::optional<std::pair<qint64, qint64>> read;
        bool ready;
    } cases[] = {
        {"3:1", std::pair<qint64, qint64>{3, 1}, false},
        {"3:3", std::pair<qint64, qint64>{3, 3}, true},
        {"0:0", std::pair<qint64, qint64>{0, 0}, true},
        {"::2::2:", std::pair<qint64, qint64>{2, 2}, true},
        {"2", std::nullopt, false},
        {"1:2:3", std::nullopt, false},
        {"a:1", std::nullopt, false},
        {"-1:0", std::nullopt, false},
        {" 1:1", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.answer);
        const auto read = WebToPDFSetup::readImageProbeAnswer(QString::fromUtf8(row.answer));
        // ASSERT leaves the test on a mismatch, so row.read is never dereferenced below while it
        // is empty.
        ASSERT_EQ(read.has_value(), row.read.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->counted, row.read->first);
        EXPECT_EQ(read->finished, row.read->second);
        // With 0 of 0 there is nothing to wait for, so that counts as ready; 1 of 3 does not.
        EXPECT_EQ(read->isReady(), row.ready);
    }
}

TEST(WebToPDFReportTest, FailuresGoByTheirCaseNames)
{
    for (const mxWebToPDFFailure failure :
         {mxWebToPDFFailure::externalTimeout, mxWebToPDFFailure::contentProcessCrashed,
          mxWebToPDFFailure::printException, mxWebToPDFFailure::printFailed, mxWebToPDFFailure::emptyOutput})
        EXPECT_EQ(mxWebToPDFFailureFromRawValue(rawValue(failure)), failure);
    // Names are matched with their letter case, and unknown, though used as a reason in a report
    // above, names no failure.
    EXPECT_EQ(rawValue(mxWebToPDFFailure::emptyOutput), QStringLiteral("emptyOutput"));
    EXPECT_EQ(mxWebToPDFFailureFromRawValue(QStringLiteral("EmptyOutput")), std::nullopt);
    EXPECT_EQ(mxWebToPDFFailureFromRawValue(QStringLiteral("unknown")), std::nullopt);
}

TEST(WebToPDFReportTest, EngineChoiceReadsTheUserDefault)
{
    QTemporaryDir folder;
    const struct
    {
        const char *name;
        std::optional<QString> value;
        mxWebToPDF::Engine engine;
        bool warns;
    } cases[] = {
        {"absent", std::nullopt, mxWebToPDF::Engine::modern, false},
        {"modern", QStringLiteral("modern"), mxWebToPDF::Engine::modern, false},
        {"legacy", QStringLiteral("legacy"), mxWebToPDF::Engine::legacy, false},
        {"other letter case", QStringLiteral("Legacy"), mxWebToPDF::Engine::modern, true},
        {"empty", QString(), mxWebToPDF::Engine::modern, true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets its own file, so a value stored by one row cannot be read by the next.
        UserDefaults defaults(QDir(folder.path()).filePath(QString::fromUtf8(row.name) + QStringLiteral(".conf")));
        if (row.value)
            defaults.setValue(QStringLiteral("Web2PDFEngine"), *row.value);
        // Starts after the value is stored, so the list holds only what is logged from here on.
        test::LogRecorder recorder;
        EXPECT_EQ(mxWebToPDF::configuredEngine(defaults), row.engine);
        const QStringList warnings = recorder.messages(MxLogLevel_warning);
        // A missing key quietly means modern, but a stored value that matches neither name is
        // reported with its text.
        if (row.warns)
            EXPECT_EQ(warnings, QStringList{QStringLiteral("mxWebToPDF: unknown Web2PDFEngine value '%1', using modern")
                                                .arg(row.value.value_or(QString()))});
        else
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace kelvara
