/*
 * Unpacks a gzip-compressed tar archive held in memory into an existing folder, writing plain
 * files and folders and refusing every other kind of entry. unpack() opens the folder, then
 * unpackTar() takes 512-byte headers from InflatingReader, which inflates on demand and counts
 * what comes out. Data runs strictly forward, so an entry's content and padding must be consumed
 * to the last byte before the next header is read. The first failure ends the work with an Error,
 * and what was written before it stays in the folder.
 */
#include "core/update/ProgramArchive.h"

#include "core/foundation/files/FileDescriptor.h"

#include <QFile>
#include <QList>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

constexpr char kErrorDomain[] = "ProgramArchive";
// damaged: the bytes do not decode, or an extended header is too large; refused: readable content
// that an update must not hold; tooLarge: a limit on bytes or entries is passed; writing: a system
// call on the target failed.
enum class ArchiveError { damaged = 1, refused, tooLarge, writing };

constexpr qsizetype kBlock = 512;
constexpr qsizetype kCopyStep = 64 * 1024;
constexpr qint64 kMaxMetadataBytes = 64 * 1024; // a pax header or a GNU long name
constexpr int kMaxDepth = 32;

Error archiveError(ArchiveError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kErrorDomain), code, message);
}

Error damaged(const QString &what)
{
    return archiveError(ArchiveError::damaged, QStringLiteral("the archive is damaged (%1)").arg(what));
}

// The entry's name as a message shows it: control characters as "?", cut.
QString shown(const QByteArray &name)
{
    // Cut by bytes before decoding, so a name of many kilobytes is not converted whole; the second
    // cut below is by characters.
    QString text = QFile::decodeName(name.left(300));
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return text.size() > 200 ? text.left(200) + u'…' : text;
}

// The gzip stream, inflated as it is read; everything it gives counts
// against kMaxUnpackedBytes.
class InflatingReader
{
public:
    explicit InflatingReader(const QByteArray &data)
    {
        // Adding 16 to the window bits makes zlib accept the gzip wrapper and nothing else.
        // avail_in is an unsigned int, so data beyond UINT_MAX is turned down here instead of
        // being cut short.
        m_ready = data.size() <= qsizetype(UINT_MAX) && inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK;
        // The stream keeps a pointer into `data`, so the array must outlive the reader. The
        // const_cast only suits zlib's signature; inflate() does not write to its input.
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        m_stream.avail_in = uInt(std::min<qsizetype>(data.size(), UINT_MAX));
    }
    ~InflatingReader()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    // zlib's internal state refers back to this very stream structure, and inflateEnd() must run
    // once for it.
    Q_DISABLE_COPY_MOVE(InflatingReader)

    bool isReady() const { return m_ready; }

    // Exactly `size` bytes into `into`.
    Result<void> read(char *into, qsizetype size)
    {
        // One step may give fewer bytes than asked for, so it repeats until the buffer is full. A
        // stream that has ended before that is an error, and inflate() is not called again after
        // its end.
        for (qsizetype done = 0; done < size;) {
            if (m_ended)
                return damaged(QStringLiteral("it ends early"));
            Result<qsizetype> produced = inflateInto(into + done, size - done);
            if (!produced)
                return produced.error();
            done += produced.value();
        }
        return {};
    }

    // Reads on to the end of the stream (what follows the tar's end), where
    // zlib checks the trailer: the checksum and length of all it gave.
    Result<void> finish()
    {
        std::array<char, kBlock * 16> scratch;
        while (!m_ended) {
            if (Result<qsizetype> produced = inflateInto(scratch.data(), qsizetype(scratch.size())); !produced)
                return produced.error();
        }
        return {};
    }

    Result<void> skip(qint64 size)
    {
        std::array<char, kBlock * 16> scratch;
        // Skipped bytes are inflated too, since a gzip stream cannot be jumped over, and they
        // count against the limit like any others.
        while (size > 0) {
            const qsizetype step = qsizetype(std::min<qint64>(size, qint64(scratch.size())));
            if (Result<void> done = read(scratch.data(), step); !done)
                return done;
            size -= step;
        }
        return {};
    }

private:
    // One step of inflating into `into`, at most `size` bytes; how many came.
    Result<qsizetype> inflateInto(char *into, qsizetype size)
    {
        m_stream.next_out = reinterpret_cast<Bytef *>(into);
        m_stream.avail_out = uInt(size);
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        // What was asked for less the room left: with 512 asked and 112 left, 400 bytes came.
        const qsizetype produced = size - qsizetype(m_stream.avail_out);
        // Checked after every step, so a small archive that expands enormously is stopped at most
        // one caller's buffer past the limit.
        m_total += produced;
        if (m_total > ProgramArchive::kMaxUnpackedBytes)
            return archiveError(ArchiveError::tooLarge,
                                QStringLiteral("the archive unpacks to more than %1 bytes").arg(ProgramArchive::kMaxUnpackedBytes));
        // The end is noted but not returned as an error, because the last bytes can arrive in the
        // same step. Z_BUF_ERROR with no input left means the data was cut off. zlib reports a
        // wrong trailer as Z_DATA_ERROR like any broken data, so only its message text tells the
        // two apart.
        if (status == Z_STREAM_END)
            m_ended = true;
        else if (status == Z_BUF_ERROR && m_stream.avail_in == 0)
            return damaged(QStringLiteral("it ends early"));
        else if (status == Z_DATA_ERROR && m_stream.msg
                 && (std::strcmp(m_stream.msg, "incorrect data check") == 0
                     || std::strcmp(m_stream.msg, "incorrect length check") == 0))
            return damaged(QStringLiteral("its checksum does not match"));
        else if (status != Z_OK)
            return damaged(QStringLiteral("its compression is broken"));
        return produced;
    }

    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
    qint64 m_total = 0;
};

qint64 padded(qint64 size)
{
    // Rounds up to whole blocks, as tar stores content: 0 stays 0, 1 gives 512, 512 stays 512 and
    // 1000 gives 1024.
    return (size + kBlock - 1) / kBlock * kBlock;
}

// An octal number field of a header: leading blanks, digits, then blanks
// or NULs. Base-256 numbers (beyond any size a release has) are refused.
std::optional<qint64> octalField(const char *field, qsizetype length)
{
    qsizetype i = 0;
    while (i < length && field[i] == ' ')
        ++i;
    // A field without digits, blank or all NUL, reads as 0. "0000644" reads as 420.
    qint64 value = 0;
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
        // Tested before multiplying, so the value stays below about 2^43 and cannot overflow,
        // however long the field.
        if (value > (qint64(1) << 40))
            return std::nullopt;
        value = value * 8 + (field[i] - '0');
    }
    // Anything but filling after the digits refuses the field; this also catches base-256 numbers,
    // whose first byte has its high bit set and is no digit.
    for (; i < length; ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return std::nullopt;
    return value;
}

QByteArray textField(const char *field, qsizetype length)
{
    // A field that uses its full width has no closing NUL, hence the bounded length.
    return QByteArray(field, qsizetype(strnlen(field, size_t(length))));
}

bool checksumMatches(const std::array<char, kBlock> &header)
{
    const std::optional<qint64> stored = octalField(header.data() + 148, 8);
    if (!stored)
        return false;
    qint64 unsignedSum = 0;
    qint64 signedSum = 0;
    for (qsizetype i = 0; i < kBlock; ++i) {
        // The checksum field, bytes 148 to 155, counts as eight blanks, because the sum was taken
        // before it was filled in. Those blanks alone add 256.
        const char byte = (i >= 148 && i < 156) ? ' ' : header[size_t(i)];
        unsignedSum += static_cast<unsigned char>(byte);
        signedSum += static_cast<signed char>(byte);
    }
    // Some old tar programs summed signed bytes. The two sums differ once a byte is above 127, as
    // in a UTF-8 name, so either is accepted.
    return *stored == unsignedSum || *stored == signedSum;
}

// The records of a pax extended header ("<length> <key>=<value>\n"): the
// path and size it gives the next entry.
struct PaxValues
{
    std::optional<QByteArray> path;
    std::optional<qint64> size;
};

Result<PaxValues> parsePax(const QByteArray &data)
{
    PaxValues values;
    qsizetype offset = 0;
    while (offset < data.size()) {
        const qsizetype space = data.indexOf(' ', offset);
        bool isNumber = false;
        // The length counts the whole record, its own digits and the newline included. "12
        // path=a/b\n" is 12 bytes: the blank is at 2, and the record taken below is the 8 bytes
        // "path=a/b". Without a blank the length stays no number and the header is refused.
        const qint64 length = space > offset ? data.mid(offset, space - offset).toLongLong(&isNumber) : 0;
        // The length must reach past the blank, stay inside the data and end on a newline. This
        // keeps the slice below from getting a negative length and makes the offset advance on
        // every turn.
        if (!isNumber || length <= space - offset || length > data.size() - offset || data.at(offset + length - 1) != '\n')
            return damaged(QStringLiteral("an extended header is malformed"));
        const QByteArray record = data.mid(space + 1, offset + length - space - 2);
        offset += length;
        const qsizetype equals = record.indexOf('=');
        // Also refuses an empty key, where the equals sign comes first.
        if (equals <= 0)
            return damaged(QStringLiteral("an extended header is malformed"));
        const QByteArray key = record.left(equals);
        const QByteArray value = record.mid(equals + 1);
        if (key == "path") {
            values.path = value;
        } else if (key == "size") {
            bool valid = false;
            const qint64 size = value.toLongLong(&valid);
            if (!valid || size < 0)
                return damaged(QStringLiteral("an extended header gives no size"));
            values.size = size;
        } else if (key.startsWith("GNU.sparse.")) {
            // Sparse files store their content in pieces with a map, which writeFile() would write
            // out as if it were the plain content. Keys not named here are ignored.
            return archiveError(ArchiveError::refused, QStringLiteral("it holds a sparse file, which a release does not"));
        }
    }
    return values;
}

// The components of an entry's path; refused when it is absolute, leads
// out with "..", or is nested too deeply. Empty and "." components drop.
// A NUL (which an extended header's path may hold) is refused too: the
// system calls would end the component there, so "..\0x" would lead out.
Result<QByteArrayList> componentsOf(const QByteArray &name)
{
    if (name.contains('\0'))
        return archiveError(ArchiveError::refused, QStringLiteral("“%1” holds a NUL character").arg(shown(name)));
    if (name.startsWith('/'))
        return archiveError(ArchiveError::refused, QStringLiteral("“%1” is an absolute path").arg(shown(name)));
    QByteArrayList parts;
    // "./bin//kelvara" gives "bin" and "kelvara"; "./" gives an empty list, which the caller has
    // to handle.
    for (const QByteArray &part : name.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return archiveError(ArchiveError::refused, QStringLiteral("“%1” leads out of the update's folder").arg(shown(name)));
        parts.append(part);
    }
    // The limit bounds how many folders openParent() has to open and make for one entry.
    if (parts.size() > kMaxDepth)
        return archiveError(ArchiveError::refused, QStringLiteral("“%1” is nested too deeply").arg(shown(name)));
    return parts;
}

Error writingError(const QByteArray &name, int error)
{
    return archiveError(ArchiveError::writing,
                        QStringLiteral("“%1” could not be written: %2").arg(shown(name), QString::fromLocal8Bit(std::strerror(error))));
}

// The folder that holds the entry `parts` (all but its last component),
// made where missing; never reached through a link.
Result<FileDescriptor> openParent(int root, const QByteArrayList &parts, const QByteArray &name)
{
    // Opens the root again to get a descriptor of its own, which the loop can replace while the
    // caller's `root` stays open.
    FileDescriptor current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.isValid())
        return writingError(name, errno);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const char *part = parts[i].constData();
        // Each component is opened relative to the one before it with O_NOFOLLOW, so a link
        // anywhere on the way fails instead of leading elsewhere. A single open of the joined path
        // would guard just the last component.
        int fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // EEXIST is accepted because the folder may have appeared since the failed open; the
            // second open then decides whether it really is a folder.
            if (::mkdirat(current.get(), part, 0755) != 0 && errno != EEXIST)
                return writingError(name, errno);
            fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0 && (errno == ENOTDIR || errno == ELOOP))
            return archiveError(ArchiveError::refused,
                                QStringLiteral("“%1” lies below something that is no folder").arg(shown(name)));
        if (fd < 0)
            return writingError(name, errno);
        current = FileDescriptor(fd);
    }
    return current;
}

// What a file of the archive is made with: a program (executable by
// anyone, by the archive's mode) 0755, any other file 0644. Nothing the
// archive holds is writable by others, whatever its modes say.
mode_t fileModeOf(qint64 mode)
{
    // Any one of the three execute bits is enough: 0700 becomes 0755, 0666 becomes 0644.
    return (mode & 0111) ? 0755 : 0644;
}

Result<void> writeFile(InflatingReader &in, int root, const QByteArrayList &parts, const QByteArray &name, qint64 size,
                       qint64 mode)
{
    Result<FileDescriptor> parent = openParent(root, parts, name);
    if (!parent)
        return parent.error();
    // O_EXCL makes an existing name an error, so an entry cannot overwrite an earlier one or a
    // file already in the folder. Until the content is complete the file is open to its owner
    // alone.
    const FileDescriptor file(::openat(parent.value().get(), parts.last().constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isValid() && errno == EEXIST)
        return archiveError(ArchiveError::refused, QStringLiteral("“%1” comes twice").arg(shown(name)));
    if (!file.isValid())
        return writingError(name, errno);
    // Sized to the smaller of the file and one step. An empty file gets an empty buffer and skips
    // the loop, but is still created and given its mode.
    QByteArray buffer(qsizetype(std::min<qint64>(size, kCopyStep)), Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        const qsizetype step = qsizetype(std::min<qint64>(left, kCopyStep));
        if (Result<void> read = in.read(buffer.data(), step); !read)
            return read;
        // write() may take less than offered or be interrupted by a signal, so the rest is offered
        // again. A result of 0 is reported as EIO, because errno says nothing then.
        for (qsizetype written = 0; written < step;) {
            const ssize_t n = ::write(file.get(), buffer.constData() + written, size_t(step - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return writingError(name, n < 0 ? errno : EIO);
            written += n;
        }
        left -= step;
    }
    // Done on the open descriptor after the content; unlike the mode given to openat(), fchmod()
    // is not narrowed by the umask.
    if (::fchmod(file.get(), fileModeOf(mode)) != 0)
        return writingError(name, errno);
    // Moves to the next header: after 1000 bytes of content 24 bytes of padding are left. Without
    // this the next header would be read from the wrong place.
    return in.skip(padded(size) - size);
}

// A folder of the archive is made 0755 (less what the umask takes), like
// those made on the way to a file, whatever mode the archive gives it.
Result<void> makeFolder(int root, const QByteArrayList &parts, const QByteArray &name)
{
    if (parts.isEmpty())
        return {}; // the archive's own top ("./")
    Result<FileDescriptor> parent = openParent(root, parts, name);
    if (!parent)
        return parent.error();
    if (::mkdirat(parent.value().get(), parts.last().constData(), 0755) == 0)
        return {};
    if (errno != EEXIST)
        return writingError(name, errno);
    // An existing name is fine if it is a folder. The link itself is examined, not its target, so
    // a link to a folder does not pass as one.
    struct stat status {};
    if (::fstatat(parent.value().get(), parts.last().constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
        return {}; // named again after a file inside made it
    return archiveError(ArchiveError::refused, QStringLiteral("“%1” comes twice").arg(shown(name)));
}

Result<QByteArray> readMetadata(InflatingReader &in, qint64 size)
{
    // The size comes from the archive, so it is held against the limit before memory is set aside
    // for it.
    if (size > kMaxMetadataBytes)
        return damaged(QStringLiteral("an extended header is too large"));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (Result<void> read = in.read(data.data(), data.size()); !read)
        return read.error();
    if (Result<void> skipped = in.skip(padded(size) - size); !skipped)
        return skipped.error();
    return data;
}

Result<void> unpackTar(InflatingReader &in, int root)
{
    // `longName` and `pax` are carried from a describing header over to the entry that follows,
    // which is why they live outside the loop.
    std::optional<QByteArray> longName;
    PaxValues pax;
    std::array<char, kBlock> header{};
    for (int entries = 0;; ++entries) {
        if (Result<void> read = in.read(header.data(), kBlock); !read)
            return read;
        // The first block of zeros ends the listing. The rest is still inflated, since an error in
        // the gzip trailer shows only at the very end, after the files have been written.
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; }))
            return in.finish(); // the end of the archive
        // Describing headers count as entries too, so a run of them cannot go on without end. The
        // test follows the one for the closing block, so an archive with exactly the permitted
        // number still passes.
        if (entries >= ProgramArchive::kMaxEntries)
            return archiveError(ArchiveError::tooLarge, QStringLiteral("it holds more than %1 entries").arg(ProgramArchive::kMaxEntries));
        if (!checksumMatches(header))
            return damaged(QStringLiteral("a header's checksum does not match"));
        // Size and mode are read before the type is looked at, so an entry of any kind with
        // unreadable numbers counts as damaged.
        const std::optional<qint64> headerSize = octalField(header.data() + 124, 12);
        const std::optional<qint64> mode = octalField(header.data() + 100, 8);
        if (!headerSize || !mode)
            return damaged(QStringLiteral("a header's numbers cannot be read"));
        const char type = header[156];

        // Headers that describe the next entry.
        if (type == 'x' || type == 'g' || type == 'L') {
            // The content is read for all three types, even for 'g', whose values are not used:
            // the stream has to stand at the next header afterwards.
            Result<QByteArray> data = readMetadata(in, *headerSize);
            if (!data)
                return data.error();
            if (type == 'L') {
                longName = textField(data.value().constData(), data.value().size());
            } else if (type == 'x') {
                Result<PaxValues> values = parsePax(data.value());
                if (!values)
                    return values.error();
                // Replaces the values as a whole, so of two extended headers in a row the later
                // one counts alone.
                pax = values.value();
            }
            continue;
        }

        // The header has room for 100 bytes of name, and ustar adds a prefix of up to 155. A GNU
        // long name overrides both, and a pax path overrides that. The prefix is used only with
        // the ustar mark and its NUL, because other formats may keep different data in those
        // bytes.
        QByteArray name = textField(header.data(), 100);
        const QByteArray prefix = textField(header.data() + 345, 155);
        if (std::memcmp(header.data() + 257, "ustar\0", 6) == 0 && !prefix.isEmpty())
            name = prefix + '/' + name;
        if (longName)
            name = *longName;
        if (pax.path)
            name = *pax.path;
        const qint64 size = pax.size.value_or(*headerSize);
        // Used up by this entry; left standing, they would give the next one the same name or
        // size.
        longName.reset();
        pax = {};
        if (name.isEmpty())
            return archiveError(ArchiveError::refused, QStringLiteral("an entry has no name"));
        // Checked against the size in force, pax or header, before anything is created. It also
        // keeps the rounding in padded() far from overflow.
        if (size > ProgramArchive::kMaxUnpackedBytes)
            return archiveError(ArchiveError::tooLarge, QStringLiteral("“%1” is too large").arg(shown(name)));
        Result<QByteArrayList> parts = componentsOf(name);
        if (!parts)
            return parts.error();

        // '0' is a plain file, NUL the same in old archives, and '7' a contiguous file, which is
        // stored the same way. '5' is a folder. The remaining types end the unpacking.
        switch (type) {
        case '0':
        case '\0':
        case '7':
            if (parts.value().isEmpty())
                return archiveError(ArchiveError::refused, QStringLiteral("“%1” names no file").arg(shown(name)));
            // fileModeOf() would drop these bits anyway, but the archive is refused instead of
            // being altered without a word.
            if (*mode & (S_ISUID | S_ISGID))
                return archiveError(ArchiveError::refused,
                                    QStringLiteral("“%1” would run with its owner's or group's rights (set-user-ID or set-group-ID)")
                                        .arg(shown(name)));
            if (Result<void> written = writeFile(in, root, parts.value(), name, size, *mode); !written)
                return written;
            break;
        case '5':
            if (Result<void> made = makeFolder(root, parts.value(), name); !made)
                return made;
            // A folder normally has size 0 and nothing is skipped; if it does give a size, the
            // content is passed over to stay in step with the headers.
            if (Result<void> skipped = in.skip(padded(size)); !skipped)
                return skipped;
            break;
        case '1':
        case '2':
        case 'K':
            return archiveError(ArchiveError::refused,
                                QStringLiteral("“%1” is a link; an update holds only folders and files").arg(shown(name)));
        case '3':
        case '4':
        case '6':
            return archiveError(ArchiveError::refused,
                                QStringLiteral("“%1” is a device or a FIFO; an update holds only folders and files").arg(shown(name)));
        default:
            return archiveError(ArchiveError::refused,
                                QStringLiteral("“%1” is of a kind an update does not hold").arg(shown(name)));
        }
    }
}

} // namespace

Result<void> ProgramArchive::unpack(const QByteArray &archive, const QString &folder)
{
    // The folder must exist already and must not itself be a link. Entries are reached from this
    // descriptor, so renaming the folder meanwhile does not send them elsewhere.
    const FileDescriptor root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.isValid())
        return archiveError(ArchiveError::writing, QStringLiteral("%1 cannot be opened: %2")
                                                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    InflatingReader in(archive);
    if (!in.isReady())
        return damaged(QStringLiteral("it cannot be read as gzip data"));
    return unpackTar(in, root.get());
}

} // namespace kelvara
