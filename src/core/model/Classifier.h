#pragma once

#include <QString>

#include <optional>

namespace kelvara {

class DocumentSchema;

// Turns a document's recognised text into a short signature, stored by the
// caller in the document's `metaData`. Documents with equal signatures are
// taken to come from the same sender, and the learned contact suggestions
// match on it.
//
// The signature travels to other devices with the document, and their
// suggestions compare it byte for byte, so it must come out exactly the same
// everywhere:
//  1. every "\r" becomes "\n" and the text is cut into lines;
//  2. in each line every run of characters that are neither ASCII letters
//     (either case) nor white space is removed (ICU's regex "[^a-z\s]+",
//     case-insensitive: the class is closed over case before it is negated),
//     white space is collapsed, the line lower-cased, and only its words of 3
//     or more characters are kept, joined by one blank;
//  3. a line that is then empty or begins with "rechnung", "invoice",
//     "order" or "bestelln" is skipped; the first two other lines are joined
//     by one blank;
//  4. the result, lower-cased and collapsed again, is cut to its first 12
//     characters; 2 characters or fewer give the empty signature.
// "ACME GmbH\nMusterstraße 1\nRechnung 2024-17" gives "acme gmbh mu".
//
// No instance state. The regular expression is compiled once per process
// (thread-safe); both functions may be called from any thread.
class MVClassifier
{
public:
    // The signature of the document's `content` (read on the document's
    // context), the empty text when it has none. Writes nothing.
    static QString signature(const DocumentSchema &document);
    // The signature of a text; the empty text for an absent one.
    static QString signature(const std::optional<QString> &content);
};

} // namespace kelvara
