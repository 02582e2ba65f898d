#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kelvara {

class StateCreate;

// The error domain of the creation panel's refusals.
inline constexpr char kLibraryCreateErrorDomain[] = "MxLibraryCreate";

// Why the creation panel refuses a target; the panel stays open and shows
// the text of `key`.
struct CreateTargetRefusal
{
    enum class Code {
        passwordMismatch = 1, // encryption on and no valid password
        existingLibrary = 2,  // the target is a library
        nonEmptyFolder = 3,   // the target is a folder with visible contents
    };

    Code code;
    QString key; // translation key of the text

    friend bool operator==(const CreateTargetRefusal &, const CreateTargetRefusal &) = default;
};

// The panel's check of a chosen target, in this order: no state accepts;
// an invalid password refuses (1); a URL that is no file URL, or a path
// where nothing exists, accepts; a library (isLibraryLocation()) refuses
// (2); a folder whose listing without hidden entries is not empty refuses
// (3; a listing that fails counts as empty); anything else (an empty
// folder, a folder with only hidden entries, a file) accepts, and is moved
// to the Trash before the flow runs (moveTargetToTrash()). A symbolic link
// at the path counts as something there and is judged by what it names.
// Reads the file system only; any thread.
std::optional<CreateTargetRefusal> checkCreateTarget(const QUrl &url, const StateCreate *state);

// What the panel does once the user confirmed: an item at the path of a
// file URL goes to the Trash (QFile::moveToTrash, which moves a symbolic
// link itself, never what it names). True when nothing is there any more;
// false with `error` set when the move failed.
bool moveTargetToTrash(const QUrl &url, QString *error = nullptr);

// Whether anything (a file, folder or link, dangling or not) is at `path`.
bool somethingExistsAt(const QString &path);

} // namespace kelvara
