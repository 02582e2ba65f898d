#pragma once

#include "core/storage/AssetLoading.h"

#include <QByteArray>
#include <QObject>

#include <optional>

namespace kelvara {

class DocumentSchema;

// Reads one shown document's current file for a viewer and follows it: a
// file the sync client has not delivered yet is asked for and watched
// (state() then says loading, later ready or failed), and the announced
// changes of the document's file reference ("asset") and of its loading
// state reach the loader's thread as signals.
//
// Announcements may come from any thread (the end of a download): the
// signals are queued onto the main thread and dropped once the loader is
// gone. The document must outlive the loader. Main thread only.
class DocumentFileLoader : public QObject
{
    Q_OBJECT

public:
    using State = MxAssetLoadingState;

    explicit DocumentFileLoader(DocumentSchema &document, QObject *parent = nullptr);
    ~DocumentFileLoader() override;

    DocumentSchema &document() const { return m_document; }

    // The file's plain bytes; nothing without a file reference, or while it
    // is loading (a download was asked for and is watched) or has failed.
    std::optional<QByteArray> read() const;
    State state() const;
    // Forgets a failed or pending load and announces the file again, so that
    // the next read() asks for it anew.
    void retry();

Q_SIGNALS:
    // The file reference is about to change, and has changed.
    void fileWillChange();
    void fileChanged();
    // The loading state has changed.
    void stateChanged();

private:
    DocumentSchema &m_document;
    int m_observer = 0;
};

} // namespace kelvara
