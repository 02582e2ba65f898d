/*
 * Links a document's key announcements to Qt signals and reads its file on request. The
 * constructor registers an observer that hears about every document, keeps those of its own and
 * queues the matching signal; the destructor removes it.
 */
#include "core/documents/DocumentFileLoader.h"

#include "core/model/DocumentSchema.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace kelvara {

DocumentFileLoader::DocumentFileLoader(DocumentSchema &document, QObject *parent)
    : QObject(parent), m_document(document)
{
    const QPointer<DocumentFileLoader> self(this);
    DocumentSchema *const shown = &document;
    m_observer = addDocumentKeyObserver([self, shown](DocumentSchema &changed, const QString &key, DocumentKeyChange phase) {
        // Compares addresses only; the document is not read on the announcing thread.
        if (&changed != shown)
            return;
        void (DocumentFileLoader::*signal)() = nullptr;
        if (key == QLatin1String("asset"))
            signal = phase == DocumentKeyChange::didChange ? &DocumentFileLoader::fileChanged
                                                           : &DocumentFileLoader::fileWillChange;
        else if (key == QLatin1String("mxAssetLoadingState") && phase == DocumentKeyChange::didChange)
            signal = &DocumentFileLoader::stateChanged;
        if (!signal)
            return;
        // The loader is tested inside the queued call, on the main thread where it is also
        // destroyed, so it cannot vanish between the test and the signal.
        QMetaObject::invokeMethod(
            qApp,
            [self, signal] {
                if (self)
                    Q_EMIT(self.data()->*signal)();
            },
            Qt::QueuedConnection);
    });
}

DocumentFileLoader::~DocumentFileLoader()
{
    if (m_observer)
        removeDocumentKeyObserver(m_observer);
}

std::optional<QByteArray> DocumentFileLoader::read() const
{
    const std::optional<QString> asset = m_document.asset();
    if (!asset || asset->isEmpty())
        return std::nullopt;
    return mxAssetDataLazy(m_document);
}

DocumentFileLoader::State DocumentFileLoader::state() const { return mxAssetLoadingState(m_document); }

void DocumentFileLoader::retry()
{
    // The state is reset before announcing, so whoever reads in answer to the announcement no
    // longer meets the old failure.
    setMxAssetLoadingState(m_document, MxAssetLoadingState::ready);
    announceDocumentKeyChange(m_document, QStringLiteral("asset"), DocumentKeyChange::willChange);
    announceDocumentKeyChange(m_document, QStringLiteral("asset"), DocumentKeyChange::didChange);
}

} // namespace kelvara
