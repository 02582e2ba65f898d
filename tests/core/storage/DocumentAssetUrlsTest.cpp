#include "core/storage/DocumentAssetUrls.h"

#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/CoreDataStack.h"
#include "core/model/DocumentSchema.h"
#include "core/foundation/logging/MxLogHub.h"
#include "support/Printers.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace kelvara {
namespace {

const QString kAssetUrl = QStringLiteral(
    "asset:///abc/5/Invoice%202024.pdf?t=application%2Fpdf&s=3&d=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");

class WarningRecorder : public MxLogHandler
{
public:
    void log(VarIvoLevel level, const char *, const char *, qint64, const std::optional<QString> &,
             const QString &message, const QVariant &) override
    {
        QMutexLocker locker(&m_lock);
        if (level == MxLogLevel_warning)
            m_warnings.append(message);
    }
    void flush() override {}
    QStringList take()
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(m_warnings, {});
    }

private:
    QMutex m_lock;
    QStringList m_warnings;
};

struct Accessor
{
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
        ASSERT_TRUE(m_folder.isValid());
        m_context = mxSetupCoreDataStack(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("library.sqlite"))),
                                         std::make_shared<AppWorkspace>());
        ASSERT_TRUE(m_context);
        MxLogHub::shared()->addHandler(m_warnings);
    }
    void TearDown() override { MxLogHub::shared()->removeHandler(m_warnings); }

    // The attributes the next change event reports as changed on `document`.
    QStringList changedInNextEvent(const DocumentSchema *document)
    {
        QStringList changed;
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

    QTemporaryDir m_folder;
    std::shared_ptr<Context> m_context;
    std::shared_ptr<WarningRecorder> m_warnings = std::make_shared<WarningRecorder>();
};

TEST_F(DocumentAssetUrlsTest, StoresAssetUrlsAndRefusesOtherTexts)
{
    for (const Accessor &accessor : kAccessors) {
        SCOPED_TRACE(accessor.property);
        DocumentSchema *document = DocumentSchema::mxCreateRecord(m_context.get());
        ASSERT_NE(document, nullptr);
        m_context->processPendingChanges();
        m_warnings->take();

        accessor.write(*document, kAssetUrl);
        EXPECT_EQ(accessor.read(*document), kAssetUrl);
        EXPECT_EQ(changedInNextEvent(document), QStringList{QString::fromLatin1(accessor.attribute)});

        // Refused: the stored text stays, nothing changes, one warning.
        for (const QString &refused : {QStringLiteral("file:///tmp/a.pdf"), QString(), QStringLiteral("Asset:///a/1/x")}) {
            accessor.write(*document, refused);
            EXPECT_EQ(accessor.read(*document), kAssetUrl);
            EXPECT_EQ(m_warnings->take(),
                      QStringList{QStringLiteral("Invalid %1 URL: %2").arg(QString::fromLatin1(accessor.property), refused)});
        }
        EXPECT_EQ(changedInNextEvent(document), QStringList());

        // Any text beginning with "asset:" is taken, parseable or not.
        accessor.write(*document, QStringLiteral("asset:garbage"));
        EXPECT_EQ(accessor.read(*document), QStringLiteral("asset:garbage"));

        accessor.write(*document, std::nullopt);
        EXPECT_EQ(accessor.read(*document), std::nullopt);
        EXPECT_EQ(changedInNextEvent(document), QStringList{QString::fromLatin1(accessor.attribute)});
        EXPECT_EQ(m_warnings->take(), QStringList());
    }
}

TEST_F(DocumentAssetUrlsTest, ReadsWhatSyncSetsDirectlyAndNamesItsDependency)
{
    DocumentSchema *document = DocumentSchema::mxCreateRecord(m_context.get());
    ASSERT_NE(document, nullptr);
    document->mxSetValue(kAssetUrl, QStringLiteral("asset"));
    document->mxSetValue(kAssetUrl, QStringLiteral("assetOriginal"));
    EXPECT_EQ(mxAsset(*document), kAssetUrl);
    EXPECT_EQ(mxAssetOriginal(*document), kAssetUrl);

    for (const Accessor &accessor : kAccessors) {
        SCOPED_TRACE(accessor.property);
        EXPECT_EQ(documentAssetKeyPathsForValuesAffectingValueForKey(QString::fromLatin1(accessor.property)),
                  QSet<QString>{QString::fromLatin1(accessor.attribute)});
    }
    EXPECT_TRUE(documentAssetKeyPathsForValuesAffectingValueForKey(QStringLiteral("asset")).isEmpty());
}

} // namespace
} // namespace kelvara
