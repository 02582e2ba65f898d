#pragma once

// Import operations run on a library opened on a real package, with the
// sync engine's write loop connected (so stored files reach the duplicate
// cache as in the program), sources in a temporary folder, and the services
// of an operation open to each test.

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/importer/MVImportOperation.h"
#include "core/library/LibraryTestSupport.h"
#include "core/library/MVImportSession.h"
#include "core/model/ContextHelpers.h"
#include "core/model/DocumentSchema.h"
#include "core/pdf/ScannedPagesPdf.h"
#include "core/storage/AssetInfo.h"
#include "support/Files.h"
#include "support/Waiting.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvara::test {

// Encoded images and PDFs that differ by `shade`.
inline QByteArray imageBytes(const char *format, int shade = 0)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor((shade * 53) % 256, (shade * 97) % 256, (shade * 29) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QByteArray pdfBytes(int shade = 0)
{
    return ScannedPagesPdf::build({imageBytes("PNG", shade)}).value_or(QByteArray());
}

// The notifications of one name posted while it lives, with their user info.
class PostedNotifications
{
public:
    explicit PostedNotifications(const QString &name)
    {
        m_token = NotificationCenter::defaultCenter().addObserver(
            name, nullptr, NotificationCenter::Delivery::Posting,
            [this](const Notification &notification) { posted.push_back(notification.userInfo); });
    }
    ~PostedNotifications() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    PostedNotifications(const PostedNotifications &) = delete;
    PostedNotifications &operator=(const PostedNotifications &) = delete;

    std::vector<QVariantMap> posted;

private:
    NotificationToken m_token;
};

class ImportOperationFixture : public ::testing::Test
{
protected:
    ImportOperationFixture()
    {
        if (opened.library && opened.library->sync())
            opened.library->sync()->addObservers();
    }
    ~ImportOperationFixture() override
    {
        queue.waitUntilAllOperationsAreFinished();
        settle();
        if (opened.library) {
            EXPECT_TRUE(closeAndWait(*opened.library));
        }
    }

    Library &library() { return *opened.library; }

    QString sourcePath(const QString &name) const { return sources.filePath(name); }
    // Writes a source file; its URL.
    QUrl put(const QString &name, const QByteArray &bytes)
    {
        EXPECT_TRUE(writeFile(sourcePath(name), bytes)) << name.toStdString();
        return QUrl::fromLocalFile(sourcePath(name));
    }

    static std::shared_ptr<MVImportSession> session(bool select = true)
    {
        auto made = std::make_shared<MVImportSession>();
        made->isManualMode = true;
        made->selectAfterImport = select;
        return made;
    }

    std::shared_ptr<MVImportOperation> operation(const std::shared_ptr<MVImportSession> &run)
    {
        Result<std::shared_ptr<MVImportOperation>> made = MVImportOperation::make(opened.library, services);
        EXPECT_TRUE(made.ok());
        made.value()->setName(QStringLiteral("import.url"));
        made.value()->importSession = run;
        return made.value();
    }
    std::shared_ptr<MVImportOperation> operation(const QUrl &url, const std::shared_ptr<MVImportSession> &run)
    {
        std::shared_ptr<MVImportOperation> made = operation(run);
        made->url = url;
        return made;
    }

    // Runs the operations on the queue, lets the main thread answer their
    // hops, and then runs what they queued for it.
    void run(const std::vector<std::shared_ptr<MVImportOperation>> &operations)
    {
        for (const auto &op : operations)
            queue.addOperation(op);
        EXPECT_TRUE(processEventsUntil([&] {
            for (const auto &op : operations) {
                if (!op->isFinished())
                    return false;
            }
            return true;
        }));
        settle();
    }
    void run(const std::shared_ptr<MVImportOperation> &op) { run(std::vector{op}); }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Every document the library's context sees, deleted ones left out.
    QList<DocumentSchema *> documents()
    {
        return mxFetchRecords<DocumentSchema>(*library().moc());
    }

    static std::optional<AssetInfo> asset(const std::optional<QString> &url) { return assetInfoFromAssetUrl(url); }

    OpenedLibrary opened;
    QTemporaryDir sources;
    std::shared_ptr<ImportOperationServices> services = std::make_shared<ImportOperationServices>();
    OperationQueue queue{4};
};

} // namespace kelvara::test
