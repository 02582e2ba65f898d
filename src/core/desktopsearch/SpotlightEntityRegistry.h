#pragma once

#include "core/desktopsearch/SpotlightSource.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace kelvara {

// The record sources of the libraries that desktop search may answer from,
// by workspace id, held weakly: the open libraries with search switched on
// (their controllers register and unregister them). Main thread only.
class SpotlightEntityRegistry
{
public:
    static SpotlightEntityRegistry &shared();

    struct Entry
    {
        QString workspaceId;
        std::shared_ptr<SpotlightSource> source;
        QString indexPath; // the library's index file
    };

    // Registers the source under its domain, replacing an earlier one.
    void registerSource(const std::shared_ptr<SpotlightSource> &source, const QString &indexPath = {});
    void unregister(const QString &workspaceId);
    // The live sources, sorted by workspace id; dead ones are forgotten.
    QList<Entry> liveSources();
    std::shared_ptr<SpotlightSource> source(const QString &workspaceId) const;

private:
    struct Box
    {
        std::weak_ptr<SpotlightSource> source;
        QString indexPath;
    };
    QMap<QString, Box> m_sources;
};

} // namespace kelvara
