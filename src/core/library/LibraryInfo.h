#pragma once

#include <QString>

namespace kelvara {

class Library;

// The diagnostic texts of an open library. Never fail; any thread that may
// read the library's context.

// A multi-line report on `library` for the start-up log and support
// requests ("dbEntriesCount = ...").
QString libraryInfo(const Library &library);
// "<Library docs=<n> contacts=<n> categories=<n> tags=<n>>" (all records,
// deleted ones too); without a context "<Library 0x...>".
QString libraryDescription(const Library &library);
// The package's name without its extension; "Kelvara" without a file.
QString libraryDisplayName(const Library &library);

} // namespace kelvara
