/*
 * Drives one scanner through the SANE C API and lists the devices SANE finds. open() gets the
 * handle the option and scan calls need; options are then looked up by name at each use, since
 * setting one may change others. scan() and overview() set resolution, mode, depth and area,
 * start() begins a frame and readImage() builds a QImage from what is read. scan() and scanAsSet()
 * share readPages(), which writes the pages as PNG files. Jobs go through post() to the library's
 * thread, while cancel() may come in between them, hence the atomic run numbers and the lock
 * around the handle.
 */
#include "core/scanner/SaneBackend.h"

#include "core/scanner/SaneRuntime.h"

#include <QDir>
#include <QFile>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kelvara {

namespace {

SANE_Handle handleOf(void *handle)
{
    return static_cast<SANE_Handle>(handle);
}

// The resolutions offered from a range: the usual steps inside it.
constexpr int kStandardResolutions[] = {50, 75, 100, 150, 200, 300, 400, 600, 1200, 2400};

// The pause between two tries of sane_start() on a cold lamp. start() sleeps it in steps of 50 ms,
// so a cancel is looked for ten times in each pause.
constexpr auto kWarmUpRetry = std::chrono::milliseconds(500);

// Drivers word their values freely, so a part may stand anywhere and in any case: "ADF Duplex"
// matches "adf". The parts are read as Latin-1.
bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

// One image out of the frames SANE delivered: a single gray or RGB frame,
// or the red, green and blue frames of a three-pass scanner.
struct Frame
{
    SANE_Frame format = SANE_FRAME_GRAY;
    int width = 0;
    // The distance from one row to the next. A driver may pad its rows, so rows are found with
    // this and not with the width.
    int bytesPerLine = 0;
    int depth = 8;
    QByteArray data;

    // Counted from the bytes that arrived, not from the announced height, which SANE allows to be
    // unknown. An incomplete last row is dropped: 1050 bytes at 100 per line make 10 lines.
    int lines() const { return bytesPerLine > 0 ? int(data.size() / bytesPerLine) : 0; }
};

// `index` counts samples, not bytes. The copy through memcpy avoids reading a 16-bit value through
// a pointer that may not be aligned for it.
quint16 sample16(const char *row, int index)
{
    quint16 value;
    std::memcpy(&value, row + 2 * index, 2); // SANE sends 16-bit samples in the host's order
    return value;
}

// Expects a depth of 1, 8 or 16 and a positive width, which readImage() has checked. Rows are
// copied one by one because QImage aligns its scan lines to four bytes and the driver's rows may
// have another length.
QImage grayImage(const Frame &frame)
{
    const int lines = frame.lines();
    if (frame.depth == 16) {
        QImage image(frame.width, lines, QImage::Format_Grayscale16);
        for (int y = 0; y < lines; ++y) {
            // `y` is widened before the multiplication, as the offset into a large scan can exceed
            // the range of int.
            const char *row = frame.data.constData() + qsizetype(y) * frame.bytesPerLine;
            auto *out = reinterpret_cast<quint16 *>(image.scanLine(y));
            for (int x = 0; x < frame.width; ++x)
                out[x] = sample16(row, x);
        }
        return image;
    }
    QImage image(frame.width, lines, QImage::Format_Grayscale8);
    for (int y = 0; y < lines; ++y) {
        const auto *row = reinterpret_cast<const uchar *>(frame.data.constData()) + qsizetype(y) * frame.bytesPerLine;
        uchar *out = image.scanLine(y);
        // Eight pixels share a byte, the leftmost in the highest bit: pixel 10 is in byte 1 under
        // the mask 0x80 >> 2, which is 0x20.
        if (frame.depth == 1) {
            for (int x = 0; x < frame.width; ++x)
                out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255; // a set bit is black
        } else {
            // Only `width` bytes are taken, which leaves any padding of the driver's row behind.
            std::memcpy(out, row, size_t(frame.width));
        }
    }
    return image;
}

// `planes` holds one interleaved RGB frame, or three single-channel frames.
QImage colorImage(const QList<Frame> &planes)
{
    // The first plane's width, depth and line count stand for all three; readImage() passes
    // separate planes only when these agree.
    const Frame &first = planes.first();
    const int lines = first.lines();
    const bool interleaved = planes.size() == 1;
    if (first.depth == 16) {
        QImage image(first.width, lines, QImage::Format_RGBX64);
        for (int y = 0; y < lines; ++y) {
            auto *out = reinterpret_cast<QRgba64 *>(image.scanLine(y));
            for (int x = 0; x < first.width; ++x) {
                quint16 rgb[3];
                for (int c = 0; c < 3; ++c) {
                    const Frame &frame = interleaved ? first : planes[c];
                    const char *row = frame.data.constData() + qsizetype(y) * frame.bytesPerLine;
                    // In an interleaved row the channels of a pixel follow each other, so the
                    // green of pixel 5 is sample 3 * 5 + 1 = 16; in a plane of its own it is
                    // sample 5.
                    rgb[c] = sample16(row, interleaved ? 3 * x + c : x);
                }
                out[x] = QRgba64::fromRgba64(rgb[0], rgb[1], rgb[2], 0xffff);
            }
        }
        return image;
    }
    QImage image(first.width, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        uchar *out = image.scanLine(y);
        if (interleaved) {
            // SANE's 8-bit RGB frame has the byte order of Format_RGB888, so a row goes over in
            // one copy.
            std::memcpy(out, first.data.constData() + qsizetype(y) * first.bytesPerLine, size_t(first.width) * 3);
            continue;
        }
        // Each plane fills every third byte of the row, beginning at its own channel: blue (c = 2)
        // of pixel 4 goes to byte 14.
        for (int c = 0; c < 3; ++c) {
            const auto *row = reinterpret_cast<const uchar *>(planes[c].data.constData()) + qsizetype(y) * planes[c].bytesPerLine;
            for (int x = 0; x < first.width; ++x)
                out[3 * x + c] = row[x];
        }
    }
    return image;
}

// Takes the image by value, so that setting the resolution leaves the caller's image as it was.
// PNG stores dots per metre: 300 dpi becomes 300 / 0.0254, rounded to 11811.
bool writePNG(QImage image, double dpi, const QString &path)
{
    const int dotsPerMeter = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QFile file(path);
    // NewOnly makes the open fail when the file exists, so a page is never written over another
    // file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    return image.save(&file, "PNG");
}

} // namespace

// An option as option() found it. The descriptor belongs to the driver and stays valid until the
// device is closed, but its contents may change when an option is set.
struct SaneBackend::Option
{
    SANE_Int index = 0;
    const SANE_Option_Descriptor *descriptor = nullptr;
};

SaneBackend::SaneBackend(QString deviceName) : m_name(std::move(deviceName)) {}

// Closes the device only if close() has not done so, since close() leaves the handle null.
SaneBackend::~SaneBackend()
{
    // Jobs hold the backend; the last one has run by now, on the library's thread.
    if (m_handle)
        sane_close(handleOf(m_handle));
}

void SaneBackend::post(std::function<void()> job)
{
    SaneRuntime::shared().post(std::move(job));
}

// The order of the tests decides when a value names more than one kind: one with both "flatbed"
// and "duplex" counts as flatbed. A value that matches nothing, such as "Auto", gives no kind, and
// open() then does not offer it.
std::optional<ScanSourceKind> SaneBackend::sourceKind(const QString &value)
{
    if (containsAny(value, {"flatbed"}))
        return ScanSourceKind::flatbed;
    if (containsAny(value, {"adf", "feeder", "automatic document", "duplex"}))
        return ScanSourceKind::documentFeeder;
    if (containsAny(value, {"transparen", "tma", "film", "slide", "negative", "positive"}))
        return ScanSourceKind::transparency;
    return std::nullopt;
}

// A cancelled run is reported as cancelled whatever the driver returned, because a driver that is
// interrupted may answer with some other error, such as an I/O error.
ScanError SaneBackend::statusError(int status) const
{
    if (status == SANE_STATUS_CANCELLED || cancelled())
        return ScanError::cancelled();
    return saneDeviceError(status);
}

ScanOutcome<QList<ScanSourceKind>> SaneBackend::open()
{
    // A second call while the device is open does not open it again but returns the sources found
    // the first time.
    if (m_handle)
        return m_sources;
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(m_name.toUtf8().constData(), &handle);
    // A failed open has an error domain of its own, so that a caller can tell it from an error of
    // an open device, which saneDeviceError() makes.
    if (status != SANE_STATUS_GOOD)
        return ScanError::device(Error{QString::fromLatin1(kSaneOpenErrorDomain), status,
                                       QString::fromUtf8(sane_strstatus(status))});
    {
        // cancel() reads the handle under this lock. sane_open(), which can take long, has already
        // returned, so a cancel does not have to wait for it.
        std::lock_guard lock(m_handleLock);
        m_handle = handle;
    }
    m_sources.clear();
    if (const std::optional<Option> source = option(SANE_NAME_SCAN_SOURCE)) {
        // Several values can fall into one kind, which is listed once: "Flatbed", "ADF Front" and
        // "ADF Duplex" give flatbed and documentFeeder, in the driver's order.
        for (const QString &value : textChoices(*source)) {
            const std::optional<ScanSourceKind> kind = sourceKind(value);
            if (kind && !m_sources.contains(*kind))
                m_sources.append(*kind);
        }
    }
    // A device without a source option, or with values sourceKind() cannot place, counts as a
    // flatbed, so the list is never empty after a successful open.
    if (m_sources.isEmpty())
        m_sources.append(ScanSourceKind::flatbed);
    return m_sources;
}

// Finds an option by its exact SANE name. Inactive options count as absent, so callers need no
// check of their own for a setting the driver has switched off for now.
std::optional<SaneBackend::Option> SaneBackend::option(const char *name) const
{
    if (!m_handle)
        return std::nullopt;
    // Option 0 holds the number of options, itself included, which is why the search runs from 1
    // to below `count`.
    SANE_Int count = 0;
    if (sane_control_option(handleOf(m_handle), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handleOf(m_handle), i);
        if (descriptor && descriptor->name && std::strcmp(descriptor->name, name) == 0
            && SANE_OPTION_IS_ACTIVE(descriptor->cap))
            return Option{i, descriptor};
    }
    return std::nullopt;
}

// Reads a numeric option that holds exactly one word. The size check keeps out arrays such as
// gamma tables, whose values would be written past `word`. Fixed-point values have 16 fraction
// bits, so a word of 163840 reads as 2.5.
std::optional<double> SaneBackend::number(const Option &option) const
{
    const SANE_Option_Descriptor &d = *option.descriptor;
    if ((d.type != SANE_TYPE_INT && d.type != SANE_TYPE_FIXED) || d.size != SANE_Int(sizeof(SANE_Word)))
        return std::nullopt;
    SANE_Word word = 0;
    if (sane_control_option(handleOf(m_handle), option.index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return d.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

// Gives false for an option that is not numeric or not settable, or when the driver refuses. For
// whole-number options the value is rounded, 299.6 to 300.
bool SaneBackend::setNumber(const Option &option, double value)
{
    const SANE_Option_Descriptor &d = *option.descriptor;
    if ((d.type != SANE_TYPE_INT && d.type != SANE_TYPE_FIXED) || !SANE_OPTION_IS_SETTABLE(d.cap))
        return false;
    SANE_Word word = d.type == SANE_TYPE_FIXED ? SANE_FIX(value) : SANE_Word(qRound(value));
    // The limits have the option's own encoding, so they are compared with the word after its
    // conversion: 1500 in a range up to 1200 is sent as 1200. A range's step and a word list are
    // not looked at here.
    if (d.constraint_type == SANE_CONSTRAINT_RANGE)
        word = std::clamp(word, d.constraint.range->min, d.constraint.range->max);
    return sane_control_option(handleOf(m_handle), option.index, SANE_ACTION_SET_VALUE, &word, nullptr) == SANE_STATUS_GOOD;
}

bool SaneBackend::setText(const Option &option, const QString &value)
{
    const SANE_Option_Descriptor &d = *option.descriptor;
    if (d.type != SANE_TYPE_STRING || !SANE_OPTION_IS_SETTABLE(d.cap) || d.size <= 0)
        return false;
    // SANE takes strings in a buffer of the option's full size. At most size - 1 bytes are copied
    // into the zeroed buffer, so the text stays terminated; with a size of 8, "Document" goes out
    // as "Documen".
    QByteArray buffer(d.size, '\0');
    const QByteArray utf8 = value.toUtf8();
    std::memcpy(buffer.data(), utf8.constData(), size_t(std::min<qsizetype>(utf8.size(), d.size - 1)));
    return sane_control_option(handleOf(m_handle), option.index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
}

bool SaneBackend::setBool(const Option &option, bool value)
{
    if (option.descriptor->type != SANE_TYPE_BOOL || !SANE_OPTION_IS_SETTABLE(option.descriptor->cap))
        return false;
    // SANE_Bool is a whole word, so the driver must not be given the address of a C++ bool.
    SANE_Bool flag = value ? SANE_TRUE : SANE_FALSE;
    return sane_control_option(handleOf(m_handle), option.index, SANE_ACTION_SET_VALUE, &flag, nullptr) == SANE_STATUS_GOOD;
}

// The driver's list ends with a null pointer. An option without a list gives no choices, so
// callers can loop over the result without asking first.
QStringList SaneBackend::textChoices(const Option &option) const
{
    QStringList choices;
    if (option.descriptor->constraint_type != SANE_CONSTRAINT_STRING_LIST)
        return choices;
    for (const SANE_String_Const *value = option.descriptor->constraint.string_list; value && *value; ++value)
        choices.append(QString::fromUtf8(*value));
    return choices;
}

ScanOutcome<ScanCapabilities> SaneBackend::select(ScanSourceKind kind)
{
    if (!m_handle)
        return ScanError::notReady();
    if (const std::optional<Option> source = option(SANE_NAME_SCAN_SOURCE)) {
        // The plain value of the kind, not its duplex variant (scan() chooses that).
        std::optional<QString> chosen;
        // A duplex value is taken only until a plain one turns up: from "ADF Duplex", "ADF Front",
        // "ADF Back" the first is chosen, then replaced by "ADF Front", which "ADF Back" no longer
        // replaces. If the feeder has nothing but a duplex value, that one stays.
        for (const QString &value : textChoices(*source))
            if (sourceKind(value) == kind && (!chosen || chosen->contains(QLatin1String("duplex"), Qt::CaseInsensitive)))
                chosen = value;
        if (!chosen)
            return saneDeviceError(SANE_STATUS_UNSUPPORTED);
        if (!setText(*source, *chosen))
            return statusError(SANE_STATUS_INVAL);
    } else if (kind != ScanSourceKind::flatbed) {
        // Without a source option there is nothing to switch, so only the flatbed that open()
        // assumes can be selected.
        return saneDeviceError(SANE_STATUS_UNSUPPORTED);
    }
    // Read after the source is set, since a driver may offer other resolutions and another scan
    // area for each source.
    return capabilities(kind);
}

ScanOutcome<ScanCapabilities> SaneBackend::capabilities(ScanSourceKind kind) const
{
    ScanCapabilities capabilities;
    capabilities.sources = m_sources;
    if (const std::optional<Option> resolution = option(SANE_NAME_SCAN_RESOLUTION)) {
        const SANE_Option_Descriptor &d = *resolution->descriptor;
        const auto unfix = [&d](SANE_Word word) { return d.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word); };
        if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
            // The first word of a SANE word list is the number of entries, so the values begin at
            // index 1.
            for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
                capabilities.resolutions.append(qRound(unfix(d.constraint.word_list[i])));
        } else if (d.constraint_type == SANE_CONSTRAINT_RANGE) {
            const double low = unfix(d.constraint.range->min);
            const double high = unfix(d.constraint.range->max);
            // A range can hold hundreds of values, so only the usual steps are offered: 75 to 600
            // gives 75, 100, 150, 200, 300, 400 and 600.
            for (int dpi : kStandardResolutions)
                if (dpi >= low && dpi <= high)
                    capabilities.resolutions.append(dpi);
        }
        // Rounding fixed-point values can make two of them equal. unique() drops only neighbours
        // that are equal, so the list must be sorted first; overview() relies on the ascending
        // order too.
        std::sort(capabilities.resolutions.begin(), capabilities.resolutions.end());
        capabilities.resolutions.erase(std::unique(capabilities.resolutions.begin(), capabilities.resolutions.end()),
                                       capabilities.resolutions.end());
        // With no list, or a range that contains none of the usual steps, the resolution now set
        // is the one on offer.
        if (capabilities.resolutions.isEmpty())
            if (const std::optional<double> current = number(*resolution))
                capabilities.resolutions.append(qRound(*current));
    }
    if (kind == ScanSourceKind::documentFeeder) {
        bool duplexSource = false;
        if (const std::optional<Option> source = option(SANE_NAME_SCAN_SOURCE))
            for (const QString &value : textChoices(*source))
                duplexSource = duplexSource || value.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
        // Drivers offer duplex either as a value of the source option or as a separate option
        // named "duplex"; one of the two is enough. scan() handles both.
        capabilities.supportsDuplex = duplexSource || option("duplex").has_value();
    }
    capabilities.supportsOverview = kind == ScanSourceKind::flatbed;
    capabilities.physicalSizeMM = bedSizeMM();
    capabilities.physicalSize = capabilities.physicalSizeMM; // SANE measures the bed in millimetres
    return capabilities;
}

// Takes the largest value of the bottom-right corner as the size of the bed. An edge that is
// missing, has no range or uses another unit gives 0, on which applyArea() leaves the area alone.
QSizeF SaneBackend::bedSizeMM() const
{
    const auto extent = [this](const char *name) -> double {
        const std::optional<Option> edge = option(name);
        if (!edge || edge->descriptor->constraint_type != SANE_CONSTRAINT_RANGE)
            return 0;
        const SANE_Option_Descriptor &d = *edge->descriptor;
        const double max = d.type == SANE_TYPE_FIXED ? SANE_UNFIX(d.constraint.range->max) : double(d.constraint.range->max);
        if (d.unit == SANE_UNIT_MM)
            return max;
        if (d.unit == SANE_UNIT_PIXEL) {
            const std::optional<Option> resolution = option(SANE_NAME_SCAN_RESOLUTION);
            const std::optional<double> dpi = resolution ? number(*resolution) : std::nullopt;
            // A pixel limit means a length only at the resolution now set: 5100 pixels at 600 dpi
            // are 8.5 inches, or 215.9 mm.
            return dpi && *dpi > 0 ? max / *dpi * 25.4 : 0;
        }
        return 0;
    };
    return QSizeF(extent(SANE_NAME_SCAN_BR_X), extent(SANE_NAME_SCAN_BR_Y));
}

// `area` is given in fractions of the bed: on one 216 mm wide, x 0.25 and width 0.5 give 54 to 162
// mm. Without an area, or with an empty one, the whole bed is scanned. Call it after the source
// and the resolution are set, as the size and the pixel conversion depend on them.
void SaneBackend::applyArea(const std::optional<QRectF> &area)
{
    const QSizeF bed = bedSizeMM();
    if (bed.width() <= 0 || bed.height() <= 0)
        return;
    QRectF mm(0, 0, bed.width(), bed.height());
    if (area) {
        const QRectF scaled(area->x() * bed.width(), area->y() * bed.height(), area->width() * bed.width(),
                            area->height() * bed.height());
        if (scaled.width() > 0 && scaled.height() > 0)
            mm = scaled;
    }
    // The geometry options share one unit; pixels count at the set resolution.
    double perMM = 1;
    if (const std::optional<Option> edge = option(SANE_NAME_SCAN_BR_X); edge && edge->descriptor->unit == SANE_UNIT_PIXEL) {
        const std::optional<Option> resolution = option(SANE_NAME_SCAN_RESOLUTION);
        // Pixels per millimetre: at 300 dpi this is about 11.81, so an edge at 54 mm is set as
        // pixel 638.
        perMM = (resolution ? number(*resolution).value_or(0) : 0) / 25.4;
    }
    // Top-left first, so that the bottom-right is never left above it.
    const std::pair<const char *, double> values[] = {
        {SANE_NAME_SCAN_TL_X, mm.left()}, {SANE_NAME_SCAN_TL_Y, mm.top()},
        {SANE_NAME_SCAN_BR_X, mm.right()}, {SANE_NAME_SCAN_BR_Y, mm.bottom()}};
    for (const auto &[name, value] : values)
        if (const std::optional<Option> edge = option(name))
            setNumber(*edge, value * perMM);
}

// Looks for SANE's standard name of the mode first, then for the first choice that contains the
// word, so a driver that says "24bit Color" is served too. If nothing fits, the driver's mode
// stays as it is.
void SaneBackend::applyMode(ScanColorMode mode)
{
    const std::optional<Option> modeOption = option(SANE_NAME_SCAN_MODE);
    if (!modeOption)
        return;
    const QStringList choices = textChoices(*modeOption);
    const bool wantsColor = mode == ScanColorMode::color;
    const QString exact = QString::fromLatin1(wantsColor ? SANE_VALUE_SCAN_MODE_COLOR : SANE_VALUE_SCAN_MODE_GRAY);
    QString chosen;
    if (choices.contains(exact)) {
        chosen = exact;
    } else {
        for (const QString &choice : choices)
            if (wantsColor ? containsAny(choice, {"color", "colour"}) : containsAny(choice, {"gray", "grey"})) {
                chosen = choice;
                break;
            }
    }
    // A scanner without gray scans in colour; the pages are converted later.
    if (chosen.isEmpty() && !wantsColor)
        for (const QString &choice : choices)
            if (containsAny(choice, {"color", "colour"}))
                chosen = choice;
    if (!chosen.isEmpty())
        setText(*modeOption, chosen);
}

void SaneBackend::applyDepth()
{
    const std::optional<Option> depth = option(SANE_NAME_BIT_DEPTH);
    if (!depth)
        return;
    QList<int> offered;
    const SANE_Option_Descriptor &d = *depth->descriptor;
    if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST)
        for (SANE_Int i = 1; i <= d.constraint.word_list[0]; ++i)
            offered.append(d.constraint.word_list[i]);
    // 8 bits are asked for unless the driver lists its depths without 8. Then 16 goes before 1, as
    // it loses no tones: a list of 1 and 16 gives 16. These are the depths readImage() accepts.
    int chosen = 8;
    if (!offered.isEmpty() && !offered.contains(8))
        for (int candidate : {16, 1})
            if (offered.contains(candidate)) {
                chosen = candidate;
                break;
            }
    setNumber(*depth, chosen);
}

// Begins the next frame and returns SANE's status. While the lamp warms up it tries again for as
// long as the driver asks, until a cancel; other statuses go straight back to the caller.
int SaneBackend::start(const Progress &progress)
{
    bool warming = false;
    for (;;) {
        const int status = sane_start(handleOf(m_handle));
        if (status != kSaneStatusWarmingUp) {
            // Sent once, when the driver stops reporting warm-up, even if the status that follows
            // is an error, so that a notice of waiting does not stay up.
            if (warming && progress)
                progress(ScanProgress::warmingUpDone());
            return status;
        }
        if (!warming && progress)
            progress(ScanProgress::warmingUp());
        warming = true;
        // Slept in short steps, as one long sleep would hold up a cancel for the whole pause.
        for (auto waited = std::chrono::milliseconds(0); waited < kWarmUpRetry; waited += std::chrono::milliseconds(50)) {
            if (cancelled())
                return SANE_STATUS_CANCELLED;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// Reads one image after a successful start(). Each round of the outer loop takes one frame, the
// inner loop its data until the end of the frame. It does not call sane_cancel() on an error; the
// callers do that.
ScanOutcome<QImage> SaneBackend::readImage()
{
    QList<Frame> planes(3);
    std::optional<Frame> single;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        SANE_Parameters parameters;
        // Asked after the start of each frame, because SANE's parameters are exact only then and
        // format and size belong to the frame.
        SANE_Status status = sane_get_parameters(handleOf(m_handle), &parameters);
        if (status != SANE_STATUS_GOOD)
            return statusError(status);
        Frame frame{parameters.format, parameters.pixels_per_line, parameters.bytes_per_line, parameters.depth, {}};
        // The height is negative when the driver does not know it in advance; then the data simply
        // grows as it is read.
        if (parameters.lines > 0)
            frame.data.reserve(qsizetype(parameters.lines) * parameters.bytes_per_line);
        for (;;) {
            SANE_Int length = 0;
            status = sane_read(handleOf(m_handle), reinterpret_cast<SANE_Byte *>(buffer.data()), SANE_Int(buffer.size()), &length);
            if (status != SANE_STATUS_GOOD)
                break;
            // sane_read() may deliver less than the buffer holds, so only `length` bytes count.
            frame.data.append(buffer.constData(), length);
        }
        // The end of the frame is the one normal way out of the loop; a cancel or a jam arrives
        // here as another status.
        if (status != SANE_STATUS_EOF)
            return statusError(status);
        // Keeps from the image builders what they cannot convert: an empty row, an unusual depth
        // such as 12, or colour packed as single bits.
        if (frame.width <= 0 || frame.bytesPerLine <= 0 || (frame.depth != 1 && frame.depth != 8 && frame.depth != 16)
            || (frame.format == SANE_FRAME_RGB && frame.depth == 1))
            return statusError(SANE_STATUS_UNSUPPORTED);
        switch (frame.format) {
        case SANE_FRAME_GRAY:
        case SANE_FRAME_RGB:
            single = std::move(frame);
            break;
        // The three passes may come in any order; each has its fixed place, which gives red,
        // green, blue for colorImage().
        case SANE_FRAME_RED:
            planes[0] = std::move(frame);
            break;
        case SANE_FRAME_GREEN:
            planes[1] = std::move(frame);
            break;
        case SANE_FRAME_BLUE:
            planes[2] = std::move(frame);
            break;
        }
        if (parameters.last_frame)
            break;
        // More frames of the same image follow, and SANE wants a new start for each. This does not
        // move on to another page.
        status = sane_start(handleOf(m_handle));
        if (status != SANE_STATUS_GOOD)
            return statusError(status);
    }
    if (single) {
        if (single->lines() == 0)
            return ScanError::noData();
        return single->format == SANE_FRAME_GRAY ? grayImage(*single) : colorImage({*single});
    }
    const int lines = planes[0].lines();
    // A colour that never came is an empty Frame with 0 lines and so fails the comparison, or the
    // test for 0 if it is red. Planes of unequal size must not get through, as colorImage() reads
    // all of them by the first one's measures.
    for (const Frame &plane : planes)
        if (plane.lines() != lines || plane.width != planes[0].width || plane.depth != planes[0].depth || lines == 0
            || plane.depth == 1)
            return statusError(SANE_STATUS_IO_ERROR);
    return colorImage(planes);
}

ScanOutcome<QImage> SaneBackend::overview(const Progress &progress)
{
    const Run run(*this);
    if (!m_handle)
        return ScanError::notReady();
    const std::optional<Option> resolution = option(SANE_NAME_SCAN_RESOLUTION);
    // Remembered so that the preview's low resolution does not stay set after the call.
    const std::optional<double> previous = resolution ? number(*resolution) : std::nullopt;
    const std::optional<Option> preview = option(SANE_NAME_PREVIEW);
    if (resolution) {
        const ScanOutcome<ScanCapabilities> offered = capabilities(ScanSourceKind::flatbed);
        QList<int> candidates = offered.value().resolutions;
        // 75 dpi if it is offered, otherwise the lowest of at least 50: from 30, 60 and 100 it
        // takes 60. If all are below 50, the lowest remains.
        int chosen = candidates.isEmpty() ? 75 : candidates.first();
        if (candidates.contains(75))
            chosen = 75;
        else
            for (int dpi : candidates)
                if (dpi >= 50) {
                    chosen = dpi;
                    break;
                }
        setNumber(*resolution, chosen);
    }
    if (preview)
        setBool(*preview, true);
    applyMode(ScanColorMode::color);
    applyDepth();
    applyArea(std::nullopt);
    ScanOutcome<QImage> image = ScanError::noData();
    const int status = start(progress);
    if (status != SANE_STATUS_GOOD)
        image = statusError(status);
    else
        image = readImage();
    // Needed after a good image too: SANE ends a scan with this call, and until then the driver
    // may refuse to have the options below set back.
    sane_cancel(handleOf(m_handle));
    if (preview)
        setBool(*preview, false);
    // Mode, depth and area are not set back; scan() sets its own before each scan.
    if (resolution && previous)
        setNumber(*resolution, *previous);
    return image;
}

// Scans with the source that select() has set. The resolution is set early and the area last,
// because a pixel area is worked out from the resolution and the bed can change with the source.
ScanOutcome<ScanRun> SaneBackend::scan(const ScanSettings &settings, const QString &folder, const Progress &progress)
{
    const Run run(*this);
    if (!m_handle)
        return ScanError::notReady();
    if (const std::optional<Option> resolution = option(SANE_NAME_SCAN_RESOLUTION))
        setNumber(*resolution, settings.resolution);
    applyMode(settings.colorMode);
    applyDepth();
    const std::optional<Option> source = option(SANE_NAME_SCAN_SOURCE);
    bool feeder = false;
    if (source) {
        QByteArray current(source->descriptor->size, '\0');
        if (sane_control_option(handleOf(m_handle), source->index, SANE_ACTION_GET_VALUE, current.data(), nullptr) == SANE_STATUS_GOOD) {
            const QString value = QString::fromUtf8(current.constData());
            feeder = sourceKind(value) == ScanSourceKind::documentFeeder;
            if (feeder) {
                // Duplex is the source's duplex variant, or a switch of its own.
                for (const QString &choice : textChoices(*source))
                    if (sourceKind(choice) == ScanSourceKind::documentFeeder
                        && choice.contains(QLatin1String("duplex"), Qt::CaseInsensitive) == settings.duplex) {
                        if (choice != value)
                            setText(*source, choice);
                        break;
                    }
                // Set in both directions, or the switch would stay on from an earlier duplex scan.
                if (const std::optional<Option> duplex = option("duplex"))
                    setBool(*duplex, settings.duplex);
            }
        }
    }
    applyArea(settings.area);
    return readPages(folder, settings.resolution, progress);
}

// Touches no option, so the scan follows what was set before through setOption().
ScanOutcome<ScanRun> SaneBackend::scanAsSet(const QString &folder, const Progress &progress)
{
    const Run run(*this);
    if (!m_handle)
        return ScanError::notReady();
    // A driver without a resolution option says nothing of its pixels' size.
    return readPages(folder, 72, progress);
}

// Writes "scan-1.png", "scan-2.png" and so on into `folder`: one page from a flatbed, from a
// feeder until it is empty. On a failure only the error is returned, and pages already written
// stay in the folder.
ScanOutcome<ScanRun> SaneBackend::readPages(const QString &folder, double fallbackDpi, const Progress &progress)
{
    bool feeder = false;
    if (const std::optional<Option> source = option(SANE_NAME_SCAN_SOURCE)) {
        // At least one byte, so that back() below has something to terminate even if the driver
        // gives the option no size.
        QByteArray current(std::max<SANE_Int>(source->descriptor->size, 1), '\0');
        if (sane_control_option(handleOf(m_handle), source->index, SANE_ACTION_GET_VALUE, current.data(), nullptr) == SANE_STATUS_GOOD) {
            current.back() = '\0';
            feeder = sourceKind(QString::fromUtf8(current.constData())) == ScanSourceKind::documentFeeder;
        }
    }
    double dpi = fallbackDpi;
    // The driver may have settled on another resolution than was asked. The PNG and the result
    // carry the one read back, so that the page keeps its true size.
    if (const std::optional<Option> resolution = option(SANE_NAME_SCAN_RESOLUTION))
        dpi = number(*resolution).value_or(dpi);

    ScanRun run;
    run.dpi = dpi;
    for (int page = 1;; ++page) {
        // A cancel that lands between two sheets finds no scan to stop, so
        // the feeder would go on with the next sheet.
        if (cancelled()) {
            sane_cancel(handleOf(m_handle));
            return ScanError::cancelled();
        }
        const int status = start(progress);
        // An empty feeder is the normal end once a page has come; before the first page it is an
        // error the user must see.
        if (status == SANE_STATUS_NO_DOCS && page > 1)
            break;
        if (status != SANE_STATUS_GOOD) {
            const ScanError error = statusError(status);
            sane_cancel(handleOf(m_handle));
            return error;
        }
        ScanOutcome<QImage> image = readImage();
        if (!image.ok()) {
            sane_cancel(handleOf(m_handle));
            return image.error();
        }
        const QString path = QDir(folder).filePath(QStringLiteral("scan-%1.png").arg(page));
        if (!writePNG(image.value(), dpi, path)) {
            sane_cancel(handleOf(m_handle));
            return statusError(SANE_STATUS_IO_ERROR);
        }
        run.files.append(path);
        if (progress)
            progress(ScanProgress::pageCompleted(page));
        if (!feeder)
            break;
    }
    // Ends the whole batch for the driver; until then SANE regards the scan as still going on.
    sane_cancel(handleOf(m_handle));
    return run;
}

// Turns text into the option's type. Gives false for an option that is unknown or inactive, is a
// group, cannot be set, or refuses the value.
bool SaneBackend::setOption(const QString &name, const QString &value)
{
    const std::optional<Option> found = option(name.toUtf8().constData());
    if (!found)
        return false;
    switch (found->descriptor->type) {
    case SANE_TYPE_STRING:
        return setText(*found, value);
    case SANE_TYPE_BOOL:
        // Exactly "yes" and "true" switch it on; every other text switches it off, "Yes" and "1"
        // included.
        return setBool(*found, value == QLatin1String("yes") || value == QLatin1String("true"));
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        bool ok = false;
        // Reads numbers in the C locale, whatever the user's: "2.5" is accepted, "2,5" is refused.
        const double number = value.toDouble(&ok);
        return ok && setNumber(*found, number);
    }
    case SANE_TYPE_BUTTON:
        // A button has no value; the set call itself presses it, and `value` is ignored.
        return SANE_OPTION_IS_SETTABLE(found->descriptor->cap)
               && sane_control_option(handleOf(m_handle), found->index, SANE_ACTION_SET_VALUE, nullptr, nullptr) == SANE_STATUS_GOOD;
    case SANE_TYPE_GROUP:
        return false;
    }
    return false;
}

// Lists every option the driver describes, inactive ones and groups too, in the driver's order,
// which puts the options of a group behind it. The list is a copy, to be read again after a
// change.
QList<ScanOption> SaneBackend::options() const
{
    QList<ScanOption> found;
    if (!m_handle)
        return found;
    SANE_Int count = 0;
    if (sane_control_option(handleOf(m_handle), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return found;
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(handleOf(m_handle), i);
        if (!d)
            continue;
        ScanOption option;
        option.name = QString::fromUtf8(d->name ? d->name : "");
        option.title = QString::fromUtf8(d->title ? d->title : "");
        option.description = QString::fromUtf8(d->desc ? d->desc : "");
        option.active = SANE_OPTION_IS_ACTIVE(d->cap);
        option.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        option.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
        switch (d->unit) {
        case SANE_UNIT_NONE: option.unit = ScanOption::Unit::none; break;
        case SANE_UNIT_PIXEL: option.unit = ScanOption::Unit::pixel; break;
        case SANE_UNIT_BIT: option.unit = ScanOption::Unit::bit; break;
        case SANE_UNIT_MM: option.unit = ScanOption::Unit::mm; break;
        case SANE_UNIT_DPI: option.unit = ScanOption::Unit::dpi; break;
        case SANE_UNIT_PERCENT: option.unit = ScanOption::Unit::percent; break;
        case SANE_UNIT_MICROSECOND: option.unit = ScanOption::Unit::microsecond; break;
        }
        const auto unfix = [d](SANE_Word word) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word); };
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            if (d->constraint.range && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)) {
                option.constraint = ScanOption::Constraint::range;
                option.minimum = unfix(d->constraint.range->min);
                option.maximum = unfix(d->constraint.range->max);
                // In the same unit as the limits; SANE uses 0 where a range has no fixed step.
                option.step = unfix(d->constraint.range->quant);
            }
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            if (d->constraint.word_list && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)) {
                option.constraint = ScanOption::Constraint::wordList;
                for (SANE_Int w = 1; w <= d->constraint.word_list[0]; ++w)
                    option.words.append(unfix(d->constraint.word_list[w]));
            }
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            if (d->type == SANE_TYPE_STRING) {
                option.constraint = ScanOption::Constraint::stringList;
                option.strings = textChoices(Option{i, d});
            }
            break;
        case SANE_CONSTRAINT_NONE:
            break;
        }
        // Inactive options and those the software cannot read have no current value to ask for;
        // they are listed with `value` left unset.
        const bool readable = option.active && (d->cap & SANE_CAP_SOFT_DETECT) && d->size > 0;
        switch (d->type) {
        case SANE_TYPE_BOOL:
            option.type = ScanOption::Type::boolean;
            if (readable) {
                SANE_Bool flag = SANE_FALSE;
                if (sane_control_option(handleOf(m_handle), i, SANE_ACTION_GET_VALUE, &flag, nullptr) == SANE_STATUS_GOOD)
                    option.value = flag == SANE_TRUE;
            }
            break;
        case SANE_TYPE_INT:
        case SANE_TYPE_FIXED:
            option.type = d->type == SANE_TYPE_INT ? ScanOption::Type::integer : ScanOption::Type::fixed;
            // A numeric option can be an array: 1024 bytes in words of 4 are 256 values. Such an
            // option is listed with its count but without values, since number() reads a single
            // word.
            option.valueCount = std::max<SANE_Int>(1, d->size / SANE_Int(sizeof(SANE_Word)));
            if (readable && option.valueCount == 1)
                if (const std::optional<double> value = number(Option{i, d}))
                    option.value = *value;
            break;
        case SANE_TYPE_STRING:
            option.type = ScanOption::Type::text;
            if (readable) {
                QByteArray text(d->size, '\0');
                if (sane_control_option(handleOf(m_handle), i, SANE_ACTION_GET_VALUE, text.data(), nullptr) == SANE_STATUS_GOOD) {
                    // Ends the text even if the driver filled the buffer to its last byte.
                    text.back() = '\0';
                    option.value = QString::fromUtf8(text.constData());
                }
            }
            break;
        case SANE_TYPE_BUTTON:
            option.type = ScanOption::Type::button;
            break;
        case SANE_TYPE_GROUP:
            option.type = ScanOption::Type::group;
            break;
        }
        found.append(std::move(option));
    }
    return found;
}

// Marks the runs first and calls the driver second, so that a read broken off by sane_cancel()
// already finds its run marked and is reported as cancelled.
void SaneBackend::cancel()
{
    // Covers runs that were asked for but have not begun: with 5 asked and 4 started, all through
    // 5 are cancelled, while a later run 6 is not.
    const quint64 through = std::max(m_runsAsked.load(), m_runsStarted.load());
    quint64 before = m_cancelledThrough.load();
    // The mark only ever rises. When the exchange fails, `before` receives the value now stored,
    // so if another call has put 7 there while this one wants 5, the loop ends and the 7 stays.
    while (before < through && !m_cancelledThrough.compare_exchange_weak(before, through)) {
    }
    // close() takes the handle away under the same lock, so it cannot be closed while
    // sane_cancel() is using it.
    std::lock_guard lock(m_handleLock);
    if (m_handle)
        sane_cancel(handleOf(m_handle));
}

// Takes the handle out under the lock and closes it outside, so a cancel meanwhile finds null and
// returns at once. A second call does nothing, and open() may follow.
void SaneBackend::close()
{
    void *handle = nullptr;
    {
        std::lock_guard lock(m_handleLock);
        std::swap(handle, m_handle);
    }
    if (handle)
        sane_close(handleOf(handle));
    m_sources.clear();
}

ScanError saneDeviceError(int status)
{
    return ScanError::device(Error{QString::fromLatin1(kSaneErrorDomain), status,
                                   QString::fromUtf8(sane_strstatus(SANE_Status(status)))});
}

void SaneDeviceSource::post(std::function<void()> job)
{
    SaneRuntime::shared().post(std::move(job));
}

// SANE_FALSE includes network scanners in the search. The list belongs to SANE and holds only
// until the next search, so its texts are copied. A failed search gives an empty list, just as
// when no scanner is there.
QList<ScanDeviceInfo> SaneDeviceSource::devices()
{
    QList<ScanDeviceInfo> found;
    const SANE_Device **list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return found;
    for (const SANE_Device **device = list; *device; ++device)
        found.append(ScanDeviceInfo{QString::fromUtf8((*device)->name), QString::fromUtf8((*device)->vendor),
                                    QString::fromUtf8((*device)->model), QString::fromUtf8((*device)->type)});
    return found;
}

// Uses nothing but the device's name and does not touch the scanner yet; that happens in
// SaneBackend::open().
std::shared_ptr<ScanBackend> SaneDeviceSource::connection(const ScanDeviceInfo &device)
{
    return std::make_shared<SaneBackend>(device.name);
}

} // namespace kelvara
