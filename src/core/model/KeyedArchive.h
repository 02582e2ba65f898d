#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QVariant>

namespace kelvara {

// The keyed archive of the other platform, in its binary property-list
// form: {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top":
// {"root": UID}, "$objects": ["$null", ...]}, where every object is an
// entry of "$objects" and refers to others by UID.
//
// Objects, both ways (as TemplateText.h lists them): texts, numbers and
// data as plain entries; arrays ("NS.objects"), dictionaries with text keys
// ("NS.keys", "NS.objects"), dates ("NS.time", seconds since 2001) and
// tokens ("title", "key", "option") as dictionaries naming their class
// through "$class" -> {"$classname", "$classes"}.
//
// The reader takes untrusted bytes: only the classes above (their mutable
// kinds too) are read, every UID must point into "$objects", nesting is
// limited to kMaxDepth and the objects decoded to kMaxNodes (so a shared
// or cyclic reference cannot blow up), the input to kMaxBytes.
// Stateless; any thread.
class KeyedArchive
{
public:
    enum class ErrorCode {
        notAnArchive = 1, // no binary property list, or not a keyed archive
        badReference,     // a UID outside "$objects", or of the wrong kind
        forbiddenClass,   // a class outside the readable ones
        tooLarge,         // beyond kMaxBytes, kMaxDepth or kMaxNodes
        unsupportedValue, // writer: a value the archive cannot hold
    };
    static constexpr char kErrorDomain[] = "KeyedArchive";
    static constexpr qsizetype kMaxBytes = qsizetype(4) << 20;
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxNodes = 100000;

    static Result<QByteArray> archive(const QVariant &root);
    static Result<QVariant> unarchive(const QByteArray &bytes);
};

} // namespace kelvara
