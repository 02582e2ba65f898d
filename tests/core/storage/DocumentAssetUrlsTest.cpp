/*
 * Checks that the accessors of a document's two asset texts take asset URLs, refuse other texts
 * and agree with change events and key dependencies. A table pairs each property with the stored
 * attribute behind it, so one test body runs over both. A step writes through an accessor, reads
 * back, then has the context deliver its pending changes to see which attributes they name.
 * Warnings and changes pile up between steps, so the order in which they are drained matters.
 */
#include "core/storage/DocumentAssetUrls.h"

#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"
#include "support/model/TemporaryLibrary.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

const QString kAssetUrl = QStringLiteral(
    "asset:///abc/5/Invoice%202024.pdf?t=application%2Fpdf&s=3&d=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");

struct Accessor
{
    // The name that warnings and the key dependency lookup use, whereas `attribute` is the one
    // that change events report.
    const char *property;
    const char *attribute;
    std::function<std::optional<QString>(const DocumentSchema &)> read;
    std::function<void(DocumentSchema &, const std::optional<QString> &)> write;
};

const Accessor kAccessors[] = {
    {"mxAsset", "asset", mxAsset, setMxAsset},
    {"mxAssetOriginal", "assetOriginal", mxAssetOriginal, setMxAssetOriginal},
};

class DocumentAssetUrlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_context = m_library.open(QStringLiteral("library.sqlite"));
        ASSERT_TRUE(m_context);
    }
    // The warnings logged since the last call.
    QStringList takeWarnings()
    {
        QStringList warnings;
        for (const test::LogEntry &entry : m_log.take()) {
            if (entry.level == MxLogLevel_warning)
                warnings.append(entry.message);
        }
        return warnings;
    }

    // The attributes the next change event reports as changed on `document`.
    QStringList changedInNextEvent(const DocumentSchema *document)
    {
        QStringList changed;
        // Connected directly, so the lambda runs inside processPendingChanges and `changed` is
        // filled before it is returned. The lambda holds that local by reference, so the
        // connection has to be cut before leaving.
        const auto connection = QObject::connect(
            m_context.get(), &Context::objectsDidChange, m_context.get(),
            [&](const ChangeEvent &event) {
                for (const QList<RecordChange> *list : {&event.inserted, &event.updated}) {
                    for (const RecordChange &change : *list) {
                        if (change.record == document)
                            changed += change.changedValues.keys();
                    }
                }
            },
            Qt::DirectConnection);
        m_context->processPendingChanges();
        QObject::disconnect(connection);
        return changed;
    }

    test::TemporaryLibrary m_library;
    std::shared_ptr<Context> m_context;
    test::LogRecorder m_log;
};

TEST_F(DocumentAssetUrlsTest, StoresAssetUrlsAndRefusesOtherTexts)
{
    for (const Accessor &accessor : kAccessors) {
        SCOPED_TRACE(accessor.property);
        DocumentSchema *document = DocumentSchema::mxCreateRecord(m_context.get());
        ASSERT_NE(document, nullptr);
        // Delivers the insertion while nobody listens, so the next event holds only what the write
        // below changes.
        m_context->processPendingChanges();
        takeWarnings();

        accessor.write(*document, kAssetUrl);
        EXPECT_EQ(accessor.read(*document), kAssetUrl);
        EXPECT_EQ(changedInNextEvent(document), QStringList{QString::fromLatin1(accessor.attribute)});

        // Refused: the stored text stays, nothing changes, one warning.
        for (const QString &refused : {QStringLiteral("file:///tmp/a.pdf"), QString(), QStringLiteral("Asset:///a/1/x")}) {
            // An empty QString is a present value and gets refused, whereas std::nullopt further
            // down clears the attribute. "Asset:" with a capital fails because the prefix is
            // compared with regard to case.
            accessor.write(*document, refused);
            EXPECT_EQ(accessor.read(*document), kAssetUrl);
            EXPECT_EQ(takeWarnings(),
                      QStringList{QStringLiteral("Invalid %1 URL: %2").arg(QString::fromLatin1(accessor.property), refused)});
        }
        EXPECT_EQ(changedInNextEvent(document), QStringList());

        // Any text beginning with "asset:" is taken, parseable or not.
        accessor.write(*document, QStringLiteral("asset:garbage"));
        EXPECT_EQ(accessor.read(*document), QStringLiteral("asset:garbage"));

        accessor.write(*document, std::nullopt);
        EXPECT_EQ(accessor.read(*document), std::nullopt);
        // The garbage text and the clearing were both written since the last event, and they
        // arrive as one change that names the attribute once.
        EXPECT_EQ(changedInNextEvent(document), QStringList{QString::fromLatin1(accessor.attribute)});
        EXPECT_EQ(takeWarnings(), QStringList());
    }
}

TEST_F(DocumentAssetUrlsTest, ReadsWhatSyncSetsDirectlyAndNamesItsDependency)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(m_context.get());
    ASSERT_NE(document, nullptr);
    // Sets the attributes by name, past the accessors and their check of the text; the accessors
    // must still read what was put there.
    document->mxSetValue(kAssetUrl, QStringLiteral("asset"));
    document->mxSetValue(kAssetUrl, QStringLiteral("assetOriginal"));
    EXPECT_EQ(mxAsset(*document), kAssetUrl);
    EXPECT_EQ(mxAssetOriginal(*document), kAssetUrl);

    for (const Accessor &accessor : kAccessors) {
        SCOPED_TRACE(accessor.property);
        EXPECT_EQ(documentAssetKeyPathsForValuesAffectingValueForKey(QString::fromLatin1(accessor.property)),
                  QSet<QString>{QString::fromLatin1(accessor.attribute)});
    }
    // The dependency runs one way: "mxAsset" is affected by "asset", but the attribute itself is
    // affected by nothing.
    EXPECT_TRUE(documentAssetKeyPathsForValuesAffectingValueForKey(QStringLiteral("asset")).isEmpty());
}

} // namespace
} // namespace kelvara
