#pragma once

#include "core/foundation/data/HTMLResources.h"

#include <QPagedPaintDevice>
#include <QString>
#include <QTextDocument>
#include <QUrl>

namespace kelvara {

// The page the legacy HTML engine prints: HTML from outside in Qt's rich
// text. It reads no local file and loads nothing from the network: only
// images inline in the HTML (data addresses) and those of its resources
// are drawn, any other image is an empty spot. Laid out on the printable area of WebToPDFSetup's page
// (16 px default font, no margin of its own) and printed one page per
// printable area.
//
// Owned by one thread; needs a QGuiApplication (fonts).
class WebToPDFLegacyDocument final : public QTextDocument
{
public:
    WebToPDFLegacyDocument();

    // Takes the HTML with the resources it names; without backgrounds (the
    // user default "EmailNoBackground") every background colour and image
    // is dropped.
    void load(const QString &html, const QUrl &baseUrl, bool noBackground, const HTMLResources &resources = {});
    // Prints every page onto `device` (a QPdfWriter on the page of
    // WebToPDFSetup).
    void printOn(QPagedPaintDevice &device);

    // Drops every background colour and image of `document`.
    static void removeBackgrounds(QTextDocument &document);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    HTMLResources m_resources;
};

} // namespace kelvara
