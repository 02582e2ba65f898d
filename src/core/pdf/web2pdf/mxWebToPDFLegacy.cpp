#include "core/pdf/web2pdf/mxWebToPDFLegacy.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>

#include <utility>
#include <vector>

namespace kelvara {

namespace {

// Largest page a url source may bring.
constexpr qint64 kMaximumPageBytes = qint64(64) << 20;

// The bytes of a data address ("data:[type][;base64],payload"); none for
// any other address.
std::optional<QByteArray> dataAddressBytes(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray whole = url.toEncoded();
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    const QByteArray header = whole.mid(5, comma - 5).toLower();
    const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (header.endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

} // namespace

// A rich-text document that reads no file and loads nothing from the
// network: only images inline in the HTML are drawn.
class InlineOnlyDocument final : public QTextDocument
{
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        const std::optional<QByteArray> bytes = dataAddressBytes(name);
        if (type == QTextDocument::ImageResource) {
            QImage image;
            if (bytes)
                image = QImage::fromData(*bytes);
            if (image.isNull()) {
                // Not nothing: for an image without data Qt reads the name
                // as a file path itself.
                image = QImage(1, 1, QImage::Format_ARGB32);
                image.fill(Qt::transparent);
            }
            return image;
        }
        if (!bytes)
            return {};
        return *bytes;
    }
};

// The document of one conversion with its fetch and timers. Main thread;
// deleted there.
class mxWebToPDFLegacy::View final : public QObject
{
public:
    View()
    {
        QFont font = document.defaultFont();
        font.setPixelSize(16);
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        timeout.setSingleShot(true);
    }

    InlineOnlyDocument document;
    QNetworkAccessManager *network = nullptr;
    QUrl url;
    QTimer timeout;
    QTimer imageCheck;
};

std::optional<QByteArray> mxWebToPDFLegacy::render(const mxWebToPDFSource &source, mxWebToPDFOptions options)
{
    const std::shared_ptr<mxWebToPDFLegacy> engine(new mxWebToPDFLegacy(std::move(options)));
    switch (source.kind()) {
    case mxWebToPDFSource::Case::data: {
        const QString html = QString::fromUtf8(source.bytes());
        return engine->performSync([html](mxWebToPDFLegacy &self) { self.loadHTML(html, QUrl()); });
    }
    case mxWebToPDFSource::Case::string: {
        const QString html = source.text();
        return engine->performSync([html](mxWebToPDFLegacy &self) { self.loadHTML(html, QUrl()); });
    }
    case mxWebToPDFSource::Case::url: {
        const QUrl url = source.address();
        return engine->performSync([url](mxWebToPDFLegacy &self) { self.fetch(url); });
    }
    }
    return std::nullopt;
}

mxWebToPDFLegacy::mxWebToPDFLegacy(mxWebToPDFOptions options) : m_options(std::move(options)) {}

mxWebToPDFLegacy::~mxWebToPDFLegacy()
{
    std::lock_guard locker(m_mutex);
    if (m_view)
        m_view->deleteLater();
    m_view = nullptr;
}

void mxWebToPDFLegacy::removeBackgrounds(QTextDocument &document)
{
    const auto clear = [](QTextFormat &format) {
        format.clearBackground();
        format.clearProperty(QTextFormat::BackgroundImageUrl);
    };
    std::vector<QTextFrame *> frames{document.rootFrame()};
    while (!frames.empty()) {
        QTextFrame *frame = frames.back();
        frames.pop_back();
        QTextFrameFormat frameFormat = frame->frameFormat();
        clear(frameFormat);
        frame->setFrameFormat(frameFormat);
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    QTextCharFormat cellFormat = cell.format();
                    clear(cellFormat);
                    cell.setFormat(cellFormat);
                }
            }
        }
        const QList<QTextFrame *> children = frame->childFrames();
        frames.insert(frames.end(), children.begin(), children.end());
    }
    std::vector<std::pair<int, int>> coloured; // fragments (position, length) with a background
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.hasProperty(QTextFormat::BackgroundBrush)
            || blockFormat.hasProperty(QTextFormat::BackgroundImageUrl)) {
            clear(blockFormat);
            QTextCursor(block).setBlockFormat(blockFormat);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush))
                coloured.emplace_back(fragment.position(), fragment.length());
        }
    }
    for (const auto &[position, length] : coloured) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        clear(format);
        cursor.setCharFormat(format);
    }
}

std::optional<QByteArray> mxWebToPDFLegacy::performSync(const LoadAction &loadAction)
{
    auto semaphore = std::make_shared<QSemaphore>(0);
    {
        std::lock_guard locker(m_mutex);
        m_semaphore = semaphore;
        m_pdfData.reset();
    }
    const std::weak_ptr<mxWebToPDFLegacy> weak = weak_from_this();
    WebToPDFSetup::runOnMainThread([weak, loadAction] {
        if (const auto engine = weak.lock())
            engine->startLoading(loadAction);
    });
    const auto wait = m_options.timeout + m_options.extraWait;
    if (!semaphore->tryAcquire(1, int(wait.count()))) {
        log.warning(QStringLiteral("mxWebToPDFLegacy: External timeout reached"));
        WebToPDFSetup::runOnMainThread([weak] {
            if (const auto engine = weak.lock())
                engine->cleanup();
        });
    }
    std::lock_guard locker(m_mutex);
    return m_pdfData;
}

void mxWebToPDFLegacy::startLoading(const LoadAction &loadAction)
{
    m_isFinished = false;
    auto *view = new View;
    {
        std::lock_guard locker(m_mutex);
        if (m_view)
            m_view->deleteLater();
        m_view = view;
    }
    const std::weak_ptr<mxWebToPDFLegacy> weak = weak_from_this();
    QObject::connect(&view->timeout, &QTimer::timeout, view, [weak] {
        if (const auto engine = weak.lock())
            engine->finishWithTimeout();
    });
    QObject::connect(&view->imageCheck, &QTimer::timeout, view, [weak] {
        if (const auto engine = weak.lock())
            engine->checkImagesLoaded();
    });
    view->timeout.start(m_options.timeout);
    loadAction(*this);
}

void mxWebToPDFLegacy::loadHTML(const QString &html, const QUrl &baseUrl)
{
    if (!m_view)
        return;
    m_view->document.setBaseUrl(baseUrl);
    m_view->document.setHtml(html);
    if (m_options.noBackground())
        removeBackgrounds(m_view->document);
    didFinishLoad();
}

void mxWebToPDFLegacy::fetch(const QUrl &url)
{
    if (!m_view)
        return;
    m_view->url = url;
    m_view->network = new QNetworkAccessManager(m_view);
    QNetworkRequest request(url);
    request.setTransferTimeout(60000);
    QNetworkReply *reply = m_view->network->get(request);
    const std::weak_ptr<mxWebToPDFLegacy> weak = weak_from_this();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumPageBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, m_view, [weak, reply] {
        reply->deleteLater();
        const auto engine = weak.lock();
        if (!engine)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            engine->didFailLoad(reply->errorString());
            return;
        }
        const QByteArray body = reply->readAll();
        QString charset = QStringLiteral("UTF-8");
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        if (at >= 0)
            charset = type.mid(at + 8).section(u';', 0, 0).trimmed().remove(u'"');
        QStringDecoder decoder(charset.toLatin1().constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
        const QString html = decoder.decode(body);
        engine->loadHTML(html, reply->url());
    });
}

void mxWebToPDFLegacy::didFinishLoad()
{
    log.debug(QStringLiteral("mxWebToPDFLegacy: Page finished loading"));
    startImageCheckTimer();
}

void mxWebToPDFLegacy::didFailLoad(const QString &errorDescription)
{
    log.warning(QStringLiteral("mxWebToPDFLegacy: Load failed: ") + errorDescription);
    extractPDFAndFinish();
}

void mxWebToPDFLegacy::startImageCheckTimer()
{
    if (!m_view)
        return;
    m_view->imageCheck.start(m_options.imageCheckInterval); // restarts a running check
}

void mxWebToPDFLegacy::checkImagesLoaded()
{
    if (m_isFinished || !m_view)
        return;
    // The document fetches no remote image, so there is never one to wait for.
    const std::optional<WebToPDFSetup::ImageProbeAnswer> read =
        WebToPDFSetup::readImageProbeAnswer(QStringLiteral("0:0"));
    if (!read) {
        log.debug(QStringLiteral("mxWebToPDFLegacy: Could not check images, will finish on next check"));
        return;
    }
    log.debug(QStringLiteral("mxWebToPDFLegacy: Images loaded %1/%2").arg(read->finished).arg(read->counted));
    if (!read->isReady())
        return;
    log.info(QStringLiteral("mxWebToPDFLegacy: All %1 images loaded").arg(read->counted));
    extractPDFAndFinish();
}

void mxWebToPDFLegacy::finishWithTimeout()
{
    log.warning(QStringLiteral("mxWebToPDFLegacy: Timeout reached after %1 seconds")
                    .arg(QString::number(double(m_options.timeout.count()) / 1000.0, 'f', 1)));
    extractPDFAndFinish();
}

void mxWebToPDFLegacy::extractPDFAndFinish()
{
    if (m_isFinished) {
        log.debug(QStringLiteral("mxWebToPDFLegacy: extractPDFAndFinish called but already finished"));
        return;
    }
    m_isFinished = true;
    if (!m_view) {
        cleanup();
        signal();
        return;
    }
    m_view->imageCheck.stop();
    m_view->timeout.stop();
    std::optional<QByteArray> bytes = createPDFViaPrintOperation();
    log.info(QStringLiteral("mxWebToPDFLegacy: PDF created successfully (%1 bytes)").arg(bytes ? bytes->size() : 0));
    {
        std::lock_guard locker(m_mutex);
        m_pdfData = std::move(bytes);
    }
    cleanup();
    signal();
}

std::optional<QByteArray> mxWebToPDFLegacy::createPDFViaPrintOperation()
{
    const QString target = WebToPDFSetup::newPrintTargetPath();
    if (target.isEmpty()) {
        log.warning(QStringLiteral("mxWebToPDFLegacy: Could not create print operation"));
        return std::nullopt;
    }
    QTextDocument &document = m_view->document;
    const QPageLayout layout = WebToPDFSetup::pageLayout();
    // Laid out on the printable area (in the document's 96 dpi pixels), so
    // that printing scales each page onto it and adds no margin of its own.
    const QSizeF printable = layout.paintRect(QPageLayout::Point).size() * (96.0 / 72.0);
    document.setPageSize(printable);
    {
        QPdfWriter writer(target);
        writer.setPageLayout(layout);
        writer.setResolution(300);
        const QString name = QFileInfo(m_view->url.path()).fileName();
        writer.setTitle(name.isEmpty() ? QStringLiteral("Web to PDF") : name);
        writer.setCreator(QStringLiteral("Kelvara"));
        document.print(&writer);
    }
    std::optional<QByteArray> bytes;
    QFile file(target);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    file.close();
    QFile::remove(target);
    return bytes;
}

void mxWebToPDFLegacy::cleanup()
{
    View *view = nullptr;
    {
        std::lock_guard locker(m_mutex);
        view = m_view;
        m_view = nullptr;
    }
    if (!view)
        return;
    view->imageCheck.stop();
    view->timeout.stop();
    if (view->network) {
        const auto replies = view->network->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            QObject::disconnect(reply, nullptr, view, nullptr);
            reply->abort();
        }
    }
    view->deleteLater();
}

void mxWebToPDFLegacy::signal()
{
    std::shared_ptr<QSemaphore> semaphore;
    {
        std::lock_guard locker(m_mutex);
        semaphore = m_semaphore;
    }
    if (semaphore)
        semaphore->release();
}

} // namespace kelvara
