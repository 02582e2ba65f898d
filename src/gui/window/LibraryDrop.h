#pragma once

#include <QString>

#include <memory>

class QMimeData;

namespace kelvara {

class Library;

// What a library window takes from a drop: local files and folders (file
// URLs), PDF data and PNG, JPEG or TIFF images. Everything else is refused.
//
// Main thread only.
namespace LibraryDrop {

bool containsSupportedType(const QMimeData &data);
// Hands what `data` offers to the library's import module: the files when
// there are any, else the PDF, else the first image. False (nothing
// imported) without a library, without an import module, or for data of no
// supported type.
bool read(const QMimeData &data, const std::shared_ptr<Library> &library);
// The data's types as a list for log lines: ("text/plain", "text/html").
QString describeTypes(const QMimeData &data);

} // namespace LibraryDrop

} // namespace kelvara
