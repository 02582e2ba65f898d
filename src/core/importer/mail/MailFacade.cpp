// The mail message handle over GMime. This file includes no Qt header: GLib's
// headers use names that Qt defines as macros.

#include "core/importer/mail/MailFacade.h"

#include <gmime/gmime.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// An owned NUL-terminated UTF-8 string, or absent (null pointer).
struct OwnedString
{
    // Storage comes from malloc in makeString() and goes back through freeString(). The struct has
    // no destructor, so a plain copy shares the same storage and just one of the copies may be
    // freed.
    char *pointer = nullptr;
    // Counts the terminating NUL as well: "abc" is stored with 4 here.
    size_t allocated = 0;
};

// Malloc'ed bytes with no terminator. An empty part and a failed allocation look the same: null
// pointer, length 0.
struct ByteBuffer
{
    size_t capacity = 0;
    uint8_t *pointer = nullptr;
    size_t length = 0;
};

// Kept trivially copyable, because appendAttachment() moves records with realloc and plain
// assignment. Adding a member with a constructor or destructor, such as std::string, would break
// that. The owner must free the data and the three strings by hand.
struct AttachmentRecord
{
    ByteBuffer data;
    OwnedString fileName;
    OwnedString contentType;
    OwnedString contentId;
};

// Parts nested deeper than this are not looked at (GMime's own parser keeps
// its own limits; ours bounds the walk below).
constexpr int kMaxNesting = 64;

void freeString(OwnedString &string)
{
    if (string.pointer) {
        string.pointer[0] = '\0';
        std::free(string.pointer);
    }
    // Resetting to the absent state makes a second call on the same string harmless.
    string = {};
}

// A copy of `length` bytes as a string; absent when they hold a NUL byte or
// memory runs out.
OwnedString makeString(const char *text, size_t length)
{
    // A zero length with a non-null pointer passes this test and yields a present, empty string.
    // Absent and empty therefore stay distinct for the callers.
    if (!text || std::memchr(text, '\0', length))
        return {};
    OwnedString string;
    string.pointer = static_cast<char *>(std::malloc(length + 1));
    if (!string.pointer)
        return {};
    std::memcpy(string.pointer, text, length);
    string.pointer[length] = '\0';
    string.allocated = length + 1;
    return string;
}

// Passes the size along, so a NUL inside the std::string is noticed and makes the result absent
// instead of cutting the text short.
OwnedString makeString(const std::string &text)
{
    return makeString(text.data(), text.size());
}

// Valid UTF-8 of a header text (GMime decodes encoded words; raw 8-bit bytes
// in a header may still be anything).
std::string validUtf8(const char *text)
{
    // A null pointer gives an empty string, so callers that must tell a missing header from an
    // empty one test the pointer first.
    if (!text)
        return {};
    const size_t length = std::strlen(text);
    if (g_utf8_validate(text, gssize(length), nullptr))
        return std::string(text, length);
    // Invalid bytes are replaced by U+FFFD, so the result can be longer than the input. GLib
    // allocates it, hence the g_free() after the copy.
    gchar *valid = g_utf8_make_valid(text, gssize(length));
    std::string result(valid);
    g_free(valid);
    return result;
}

// The bytes of one encoded word's text ("B" base64 or "Q" quoted
// printable); false when the text does not decode.
bool decodeWordText(char encoding, const std::string &text, std::string &out)
{
    // Both branches append to `out` and leave what it already holds alone.
    if (encoding == 'B' || encoding == 'b') {
        gsize length = 0;
        std::string padded = text;
        // Some words come without their "=" padding. Filling up to a multiple of four restores it:
        // "SGk" becomes "SGk=" and decodes to "Hi".
        while (padded.size() % 4)
            padded += '=';
        guchar *bytes = g_base64_decode(padded.c_str(), &length);
        if (!bytes)
            return false;
        out.append(reinterpret_cast<const char *>(bytes), length);
        g_free(bytes);
        return true;
    }
    // The Q form cannot fail. "_" stands for a space, and "=C3" gives the byte 0xC3. An "=" not
    // followed by two hex digits within the text is kept as it stands, so a trailing "=4" stays
    // "=4".
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) {
            out += char(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

// `bytes` in `charset` as UTF-8; Latin-1 when the charset is unknown.
std::string utf8From(const std::string &bytes, const std::string &charset)
{
    // "utf-8*en" is cut to "utf-8". Without a "*", find() gives npos and substr() keeps the whole
    // name.
    std::string name = charset.substr(0, charset.find('*')); // RFC 2231 language
    // g_convert() returns null for a charset it does not know and also for bytes that are invalid
    // in that charset. Both cases go on to the guesses below.
    if (gchar *converted = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", g_mime_charset_iconv_name(name.c_str()),
                                     nullptr, nullptr, nullptr)) {
        std::string result(converted);
        g_free(converted);
        return validUtf8(result.c_str());
    }
    // UTF-8 is tried before Latin-1, because Latin-1 accepts every byte sequence and would turn
    // real UTF-8 into wrong characters.
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr))
        return bytes;
    gchar *latin1 = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    std::string result = latin1 ? std::string(latin1) : std::string();
    g_free(latin1);
    return result;
}

// An unstructured header's text with its RFC 2047 encoded words decoded.
// Adjacent words of one charset are joined as bytes before they are
// converted, so that a character split between two words (as many mail
// programs split them) comes out whole; white space between encoded words
// is dropped, other text is kept.
std::string decodedHeaderText(const std::string &raw)
{
    // `out` is finished UTF-8, `pendingBytes` holds decoded words not yet converted, and `gap`
    // holds white space until the next token shows whether it is to be kept or dropped.
    std::string out, pendingBytes, pendingCharset, gap;
    bool afterEncodedWord = false;
    // An empty `pendingCharset` means that nothing is pending. That is why a word with an empty
    // charset is refused below: its bytes would never be written out.
    const auto flush = [&] {
        if (!pendingCharset.empty())
            out += utf8From(pendingBytes, pendingCharset);
        pendingBytes.clear();
        pendingCharset.clear();
    };
    size_t i = 0;
    while (i < raw.size()) {
        if (raw.compare(i, 2, "=?") == 0) {
            // Finds the separators of "=?charset?encoding?text?=". A failed search hands npos on
            // to the next one, so testing `end` alone covers all three.
            const size_t q1 = raw.find('?', i + 2);
            const size_t q2 = q1 == std::string::npos ? q1 : raw.find('?', q1 + 1);
            // The search starts after q2 on purpose. In "=?utf-8?Q?=C3=A9?=" the "?" at q2 and the
            // "=" of "=C3" also read "?=", and starting at q2 would end the word before its text.
            const size_t end = q2 == std::string::npos ? q2 : raw.find("?=", q2 + 1);
            // The encoding must be exactly one character, so q2 lies two places after q1.
            if (end != std::string::npos && q2 == q1 + 2) {
                const std::string charset = raw.substr(i + 2, q1 - i - 2);
                const std::string text = raw.substr(q2 + 1, end - q2 - 1);
                std::string bytes;
                // A word with a space in its text, or one that does not decode, is not taken as
                // encoded. Control falls through and its characters are copied one by one as
                // ordinary text.
                if (!charset.empty() && text.find(' ') == std::string::npos
                    && decodeWordText(raw[q1 + 1], text, bytes)) {
                    // Bytes of different charsets cannot be converted together, so a change of
                    // charset flushes first. With the same charset, "=?utf-8?Q?=C3?=
                    // =?utf-8?Q?=A9?=" collects C3 A9 and is later converted as one "é".
                    if (g_ascii_strcasecmp(charset.c_str(), pendingCharset.c_str()) != 0)
                        flush();
                    // The gap is written only when ordinary text came before it. Between two
                    // encoded words it is discarded by the clear() that follows.
                    if (!afterEncodedWord)
                        out += gap;
                    gap.clear();
                    pendingCharset = charset;
                    pendingBytes += bytes;
                    afterEncodedWord = true;
                    i = end + 2;
                    continue;
                }
            }
        }
        // White space does not flush the pending bytes, or a character split over two words with a
        // space between them would be converted in halves.
        if (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r' || raw[i] == '\n') {
            gap += raw[i] == '\r' || raw[i] == '\n' ? ' ' : raw[i];
            ++i;
            continue;
        }
        // Ordinary text ends a run of encoded words. The pending bytes must go out before the gap
        // and the character, or the text would change its order.
        flush();
        out += gap;
        gap.clear();
        out += raw[i];
        afterEncodedWord = false;
        ++i;
    }
    // Needed for a header that ends in an encoded word. A gap still held at this point is trailing
    // white space and is not written.
    flush();
    return validUtf8(out.c_str());
}

// The decoded text of a header of `object`; nothing when it has none.
std::optional<std::string> headerText(GMimeObject *object, const char *name)
{
    GMimeHeaderList *headers = g_mime_object_get_header_list(object);
    GMimeHeader *header = headers ? g_mime_header_list_get_header(headers, name) : nullptr;
    const char *raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw)
        return std::nullopt;
    std::string text = decodedHeaderText(raw);
    // Trimming follows decoding, so spaces that came out of encoded words at either end go too. A
    // header of nothing but white space gives a present, empty string, which is different from
    // nullopt.
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Returns a copy, since the byte array belongs to the stream. Callers take it before they drop
// their reference.
std::string bytesOfStream(GMimeStream *stream)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array || !array->data)
        return {};
    return std::string(reinterpret_cast<const char *>(array->data), array->len);
}

// The decoded content of a leaf part (transfer encoding removed).
std::string decodedContent(GMimePart *part)
{
    // The content object is borrowed from the part and is not unreferenced here. Only the stream
    // made below is owned.
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GMimeStream *stream = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, stream);
    std::string bytes = bytesOfStream(stream);
    g_object_unref(stream);
    return bytes;
}

// Bytes of a named character set as UTF-8. Without a usable character set,
// bytes that are not UTF-8 are read as Latin-1.
std::string textAsUtf8(const std::string &bytes, const char *charset)
{
    // Works like utf8From() but builds its results with the written length, so NUL bytes in a body
    // survive the conversion. makeString() then sees them and makes the whole text absent rather
    // than cutting it at the first one.
    if (charset && *charset) {
        const char *name = g_mime_charset_iconv_name(charset);
        gsize written = 0;
        gchar *converted = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", name, nullptr, &written, nullptr);
        // A null result means an unknown charset or bytes that do not fit it. The name is then
        // ignored and the bytes are judged by themselves.
        if (converted) {
            std::string result(converted, written);
            g_free(converted);
            return result;
        }
    }
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr))
        return bytes;
    gsize written = 0;
    gchar *converted = g_convert(bytes.data(), gssize(bytes.size()), "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
    if (!converted)
        return {};
    std::string result(converted, written);
    g_free(converted);
    return result;
}

// "*" as the subtype matches any subtype. An object without a content type matches nothing.
bool isType(GMimeObject *object, const char *type, const char *subtype)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

bool isInlineMediaType(GMimeObject *object)
{
    return isType(object, "image", "*") || isType(object, "audio", "*") || isType(object, "video", "*");
}

// The part's file name: the disposition's "filename", else the type's "name".
const char *partName(GMimeObject *object)
{
    // The returned pointer is borrowed from the object and valid only while the message lives.
    // Null means that neither parameter is there.
    const char *name = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name)
        name = g_mime_object_get_content_type_parameter(object, "name");
    return name;
}

// A part without a Content-Disposition is not an attachment by this test, which leaves the
// decision to its type and position in parseStructure().
bool isAttachmentDisposition(GMimeObject *object)
{
    GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// The body choice of RFC 8621 section 4.1.4 (parseStructure), over GMime's
// tree. A null list stands for the algorithm's null body list.
struct BodyLists
{
    // The pointers in all three lists are borrowed from the parsed message, so it must outlive
    // them. The first entry of `text` and of `html` becomes the body.
    std::vector<GMimeObject *> text;
    std::vector<GMimeObject *> html;
    std::vector<GMimeObject *> attachments;
};

// Walks one level of the tree, recursing into multiparts and appending leaves to the lists in
// message order. For an alternative of text/plain and text/html, `textBody` gets the first and
// `htmlBody` the second. A lone text/plain in a mixed message goes into both, which is how such a
// mail also gets an HTML body.
void parseStructure(const std::vector<GMimeObject *> &parts, const std::string &multipartType, bool inAlternative,
                    std::vector<GMimeObject *> *htmlBody, std::vector<GMimeObject *> *textBody,
                    std::vector<GMimeObject *> &attachments, int depth)
{
    // The sizes on entry show afterwards what this level added; -1 stands for a null list.
    const long textLength = textBody ? long(textBody->size()) : -1;
    const long htmlLength = htmlBody ? long(htmlBody->size()) : -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        GMimeObject *part = parts[i];
        if (GMIME_IS_MULTIPART(part)) {
            // The top call has depth 0, so multiparts at depths 0 to 63 are opened. One at depth
            // 64 is skipped with all it holds: its parts reach neither the bodies nor the
            // attachments.
            if (depth >= kMaxNesting)
                continue;
            GMimeMultipart *multipart = GMIME_MULTIPART(part);
            std::vector<GMimeObject *> subParts;
            const int count = g_mime_multipart_get_count(multipart);
            for (int j = 0; j < count; ++j) {
                if (GMimeObject *sub = g_mime_multipart_get_part(multipart, j))
                    subParts.push_back(sub);
            }
            // The subtype is lowered because the recursion compares it with "alternative" and
            // "related" by plain equality.
            GMimeContentType *contentType = g_mime_object_get_content_type(part);
            const char *subtype = contentType ? g_mime_content_type_get_media_subtype(contentType) : nullptr;
            std::string subType = subtype ? subtype : "";
            for (char &c : subType)
                c = char(g_ascii_tolower(c));
            // Once set, `inAlternative` stays set for everything below. In alternative[plain,
            // related[html, image]] the HTML part is thus still known to be one of several
            // versions.
            parseStructure(subParts, subType, inAlternative || subType == "alternative", htmlBody, textBody,
                           attachments, depth + 1);
            continue;
        }
        const bool isPlain = isType(part, "text", "plain");
        const bool isHTML = isType(part, "text", "html");
        const bool isMedia = isInlineMediaType(part);
        // The first part of a level needs no further test. Later ones are inline only outside
        // "related", and text must also be unnamed: in a mixed message a second text/plain called
        // "notes.txt" is an attachment, while the same part without a name is body text. In
        // "related", an image after the HTML is an attachment.
        const bool isInline = !isAttachmentDisposition(part) && (isPlain || isHTML || isMedia)
            && (i == 0 || (multipartType != "related" && (isMedia || !partName(part))));
        // The GMIME_IS_PART test keeps the body lists to leaf parts, which partText() needs for
        // its cast.
        if (!isInline || !GMIME_IS_PART(part)) {
            attachments.push_back(part);
            continue;
        }
        // Directly inside an alternative the parts are versions of the same content, so each goes
        // to the list of its own type and media becomes an attachment.
        if (multipartType == "alternative") {
            if (isPlain && textBody)
                textBody->push_back(part);
            else if (isHTML && htmlBody)
                htmlBody->push_back(part);
            else if (!isPlain && !isHTML)
                attachments.push_back(part);
            continue;
        }
        // Local copies: shutting one list out for this part must not shut it out for the siblings
        // after it.
        std::vector<GMimeObject *> *text = textBody;
        std::vector<GMimeObject *> *html = htmlBody;
        if (inAlternative) {
            if (isPlain)
                html = nullptr;
            if (isHTML)
                text = nullptr;
        }
        if (text)
            text->push_back(part);
        if (html)
            html->push_back(part);
        if ((!text || !html) && isMedia)
            attachments.push_back(part);
    }
    // When an alternative offered just one form, that form serves for both bodies. With only
    // text/html, the HTML list grows from 0 to 1 while the text list stays at 0, so the HTML part
    // is copied to the text list and later reduced to plain text. The second test then fails,
    // since the HTML list did grow.
    if (multipartType == "alternative" && textBody && htmlBody) {
        if (textLength == long(textBody->size()) && htmlLength != long(htmlBody->size())) {
            // Starts at the old size, so that parts added by earlier siblings are not copied
            // again.
            for (size_t i = size_t(htmlLength); i < htmlBody->size(); ++i)
                textBody->push_back((*htmlBody)[i]);
        }
        if (htmlLength == long(htmlBody->size()) && textLength != long(textBody->size())) {
            for (size_t i = size_t(textLength); i < textBody->size(); ++i)
                htmlBody->push_back((*textBody)[i]);
        }
    }
}

// The decoded text of a text part, as UTF-8.
std::string partText(GMimeObject *object)
{
    // The cast needs a leaf part; callers check GMIME_IS_PART first. Without a charset parameter
    // the pointer is null and textAsUtf8() guesses.
    const std::string bytes = decodedContent(GMIME_PART(object));
    return textAsUtf8(bytes, g_mime_object_get_content_type_parameter(object, "charset"));
}

// Plain text as HTML, byte by byte: a line feed becomes "<br/>", a carriage
// return is dropped, "<" becomes "&lt;".
std::string htmlFromText(const std::string &text)
{
    // "a<b" and a line feed become "<html><body>a&lt;b<br/></body></html>". Going byte by byte is
    // sound for UTF-8, as no byte of a multi-byte character equals an ASCII one.
    std::string html = "<html><body>";
    html.reserve(text.size() + 32);
    for (char c : text) {
        if (c == '\n')
            html += "<br/>";
        else if (c == '\r')
            continue;
        else if (c == '<')
            html += "&lt;";
        else
            html += c;
    }
    html += "</body></html>";
    return html;
}

// `name` may begin with "/" to match a closing tag. The character after the name must end it, so
// "p" matches "<p>" and "<p class" but not "<pre>", and "head" does not match "<header>".
bool startsWithTag(const std::string &html, size_t at, const char *name)
{
    const size_t length = std::strlen(name);
    if (html.size() < at + 1 + length || html[at] != '<')
        return false;
    if (g_ascii_strncasecmp(html.c_str() + at + 1, name, length) != 0)
        return false;
    const size_t after = at + 1 + length;
    return after == html.size() || html[after] == '>' || html[after] == ' ' || html[after] == '\t'
        || html[after] == '\n' || html[after] == '\r' || html[after] == '/';
}

// Readable text of an HTML body: tags removed (script and style with their
// content), line breaks at blocks, the common entities decoded.
std::string textFromHTML(const std::string &html)
{
    std::string text;
    text.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            // Jumps to the matching closing tag and leaves `i` on its "<", so the general tag code
            // below removes it. Without a closing tag the rest of the text is dropped.
            for (const char *skipped : {"script", "style", "head"}) {
                if (startsWithTag(html, i, skipped)) {
                    const std::string closing = std::string("</") + skipped;
                    size_t end = i;
                    while (end != std::string::npos) {
                        end = html.find("</", end + 1);
                        // Compares only the start of the closing tag, in any letter case. The
                        // comparison stops at the string's terminator, so a "</" near the end is
                        // not read past.
                        if (end != std::string::npos && g_ascii_strncasecmp(html.c_str() + end, closing.c_str(), closing.size()) == 0)
                            break;
                    }
                    i = end == std::string::npos ? html.size() : end;
                    break;
                }
            }
            if (i >= html.size())
                break;
            const bool block = startsWithTag(html, i, "br") || startsWithTag(html, i, "p") || startsWithTag(html, i, "/p")
                || startsWithTag(html, i, "div") || startsWithTag(html, i, "/div") || startsWithTag(html, i, "tr")
                || startsWithTag(html, i, "li");
            const size_t end = html.find('>', i);
            // A "<" with no ">" after it swallows the rest of the text.
            i = end == std::string::npos ? html.size() : end + 1;
            // Tags add a line break neither at the start nor after another one: "<p>a</p><p>b</p>"
            // gives "a", "b" on two lines with no blank line between them.
            if (block && !text.empty() && text.back() != '\n')
                text += '\n';
            continue;
        }
        if (c == '&') {
            static const struct
            {
                const char *entity;
                const char *text;
            } entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
            bool decoded = false;
            // Each entity is decoded once and its result is not scanned again, so "&amp;lt;" comes
            // out as "&lt;". An entity not in the table is copied as written.
            for (const auto &entity : entities) {
                const size_t length = std::strlen(entity.entity);
                if (g_ascii_strncasecmp(html.c_str() + i, entity.entity, length) == 0) {
                    text += entity.text;
                    i += length;
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        if (c != '\r')
            text += c;
        ++i;
    }
    return text;
}

// Gives "type/subtype" without parameters, so "Image/PNG; name=x" becomes "image/png".
std::string lowerContentType(GMimeObject *object)
{
    GMimeContentType *contentType = g_mime_object_get_content_type(object);
    if (!contentType)
        return {};
    const char *type = g_mime_content_type_get_media_type(contentType);
    const char *subtype = g_mime_content_type_get_media_subtype(contentType);
    std::string text = std::string(type ? type : "") + "/" + (subtype ? subtype : "");
    for (char &c : text)
        c = char(g_ascii_tolower(c));
    return text;
}

// The Content-ID without surrounding white space and angle brackets.
std::string trimmedContentId(const char *header)
{
    // White space goes first, since the brackets are looked for only at the ends: " <logo.1> "
    // becomes "<logo.1>" and then "logo.1". Blank input or bare brackets give an empty string.
    // `header` must not be null.
    std::string id = header;
    const char *space = " \t\r\n";
    const size_t first = id.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    id = id.substr(first, id.find_last_not_of(space) - first + 1);
    const size_t begin = id.find_first_not_of("<>");
    if (begin == std::string::npos)
        return {};
    return id.substr(begin, id.find_last_not_of("<>") - begin + 1);
}

std::string attachmentBytes(GMimeObject *object)
{
    // An attached message has no transfer encoding to remove at this level. It is written out
    // whole, with its own headers, so the record holds a complete message that can be parsed
    // again.
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *message = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!message)
            return {};
        GMimeStream *stream = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream);
        std::string bytes = bytesOfStream(stream);
        g_object_unref(stream);
        return bytes;
    }
    if (GMIME_IS_PART(object))
        return decodedContent(GMIME_PART(object));
    return {};
}

// Copies everything out of the part, so the record outlives the message. The caller takes over all
// its allocations.
AttachmentRecord makeAttachment(GMimeObject *object)
{
    AttachmentRecord record;
    if (const char *name = partName(object))
        record.fileName = makeString(validUtf8(name));
    // Tests the header itself, so a part that declares no type gets an absent content type.
    if (g_mime_object_get_header(object, "Content-Type"))
        record.contentType = makeString(lowerContentType(object));
    if (const char *header = g_mime_object_get_header(object, "Content-ID")) {
        const std::string id = trimmedContentId(header);
        if (!id.empty())
            record.contentId = makeString(validUtf8(id.c_str()));
    }
    const std::string bytes = attachmentBytes(object);
    if (!bytes.empty()) {
        record.data.pointer = static_cast<uint8_t *>(std::malloc(bytes.size()));
        // If memory runs out, the record stays without data but keeps its names.
        if (record.data.pointer) {
            std::memcpy(record.data.pointer, bytes.data(), bytes.size());
            record.data.capacity = bytes.size();
            record.data.length = bytes.size();
        }
    }
    return record;
}

} // namespace

// Made with new and released with delete, while everything it points to comes from malloc. The
// members have no destructors, so each new owned member needs its own line in mail_message_free().
struct mail_message
{
    // The first `count` of `capacity` entries hold records; the rest is uninitialized.
    struct
    {
        size_t capacity = 0;
        AttachmentRecord *pointer = nullptr;
        size_t count = 0;
    } attachments;
    OwnedString subject;
    OwnedString messageId;
    OwnedString bodyPlain;
    OwnedString bodyHTML;
    // 0 is a real date and negative values are dates before 1970, so the lowest value marks a
    // missing one.
    int64_t date = INT64_MIN;
};

namespace {

// Takes ownership of the record in either outcome. The capacity grows 4, 8, 16 and so on.
void appendAttachment(mail_message *handle, AttachmentRecord record)
{
    auto &list = handle->attachments;
    if (list.count == list.capacity) {
        const size_t capacity = list.capacity ? list.capacity * 2 : 4;
        auto *grown = static_cast<AttachmentRecord *>(std::realloc(list.pointer, capacity * sizeof(AttachmentRecord)));
        // A failed realloc leaves the old array intact. The new record is freed and dropped, and
        // the handle stays usable with the ones it has.
        if (!grown) {
            freeString(record.fileName);
            freeString(record.contentType);
            freeString(record.contentId);
            std::free(record.data.pointer);
            return;
        }
        list.pointer = grown;
        list.capacity = capacity;
    }
    list.pointer[list.count++] = record;
}

// The one bounds check behind the attachment accessors. It takes a null handle as well as an index
// past the end.
const AttachmentRecord *attachmentAt(const mail_message *handle, size_t index)
{
    if (!handle || index >= handle->attachments.count)
        return nullptr;
    return &handle->attachments.pointer[index];
}

// Messages may be parsed on several threads at once, so the first callers must wait until the
// library is set up exactly once.
void initializeGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace

extern "C" {

mail_message *mail_message_parse(const uint8_t *bytes, size_t length)
{
    // GLib and GMime use signed sizes, so a length above the signed maximum would turn negative.
    if (!bytes || length == 0 || length > size_t(G_MAXSSIZE))
        return nullptr;
    initializeGMime();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char *>(bytes), length);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so ours can go at once.
    g_object_unref(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message)
        return nullptr;

    auto *handle = new mail_message;
    BodyLists lists;
    // The top part is passed as the only child of an imagined "mixed" level. A mail without any
    // multipart thus follows the same rules: its single text part has index 0 and lands in both
    // body lists.
    if (GMimeObject *top = g_mime_message_get_mime_part(message))
        parseStructure({top}, "mixed", false, &lists.html, &lists.text, lists.attachments, 0);
    for (GMimeObject *part : lists.attachments) {
        if (!GMIME_IS_MULTIPART(part))
            appendAttachment(handle, makeAttachment(part));
    }

    // GMime decodes each encoded word apart, which breaks a character split
    // between two of them: the raw header is decoded here instead.
    if (const std::optional<std::string> subject = headerText(GMIME_OBJECT(message), "Subject"))
        handle->subject = makeString(*subject);
    else if (const char *decoded = g_mime_message_get_subject(message))
        handle->subject = makeString(validUtf8(decoded));
    if (const char *messageId = g_mime_message_get_message_id(message))
        handle->messageId = makeString(validUtf8(messageId));
    // An empty body counts as none.
    if (!lists.text.empty() && GMIME_IS_PART(lists.text.front())) {
        // Only the first part of the list becomes the body. It is HTML when the mail had no plain
        // version, and its tags are then removed. If it is an image, the text stays empty and the
        // body absent.
        GMimeObject *part = lists.text.front();
        std::string text;
        if (isType(part, "text", "html"))
            text = textFromHTML(partText(part));
        else if (isType(part, "text", "*"))
            text = partText(part);
        if (!text.empty())
            handle->bodyPlain = makeString(text);
    }
    if (!lists.html.empty() && GMIME_IS_PART(lists.html.front())) {
        // The mirror case: the first part is plain text when the mail has no HTML version, and it
        // is then wrapped into a page.
        GMimeObject *part = lists.html.front();
        std::string text;
        if (isType(part, "text", "*"))
            text = partText(part);
        if (!text.empty())
            handle->bodyHTML = makeString(isType(part, "text", "plain") ? htmlFromText(text) : text);
    }
    // The date object is borrowed from the message and is not released here.
    if (GDateTime *date = g_mime_message_get_date(message))
        handle->date = g_date_time_to_unix(date);

    // Must come last: the part lists, the date and the header texts used above all point into the
    // message. The handle holds only copies.
    g_object_unref(message);
    return handle;
}

// Null when the mail has no subject; a blank subject header gives an empty string.
const char *mail_message_subject(const mail_message *handle)
{
    return handle ? handle->subject.pointer : nullptr;
}

const char *mail_message_message_id(const mail_message *handle)
{
    return handle ? handle->messageId.pointer : nullptr;
}

const char *mail_message_body_plain(const mail_message *handle)
{
    return handle ? handle->bodyPlain.pointer : nullptr;
}

const char *mail_message_body_html(const mail_message *handle)
{
    return handle ? handle->bodyHTML.pointer : nullptr;
}

int64_t mail_message_date(const mail_message *handle)
{
    return handle ? handle->date : INT64_MIN;
}

size_t mail_message_attachment_count(const mail_message *handle)
{
    return handle ? handle->attachments.count : 0;
}

const char *mail_message_attachment_file_name(const mail_message *handle, size_t index)
{
    const AttachmentRecord *record = attachmentAt(handle, index);
    return record ? record->fileName.pointer : nullptr;
}

// Lower case, without parameters.
const char *mail_message_attachment_content_type(const mail_message *handle, size_t index)
{
    const AttachmentRecord *record = attachmentAt(handle, index);
    return record ? record->contentType.pointer : nullptr;
}

// Without the angle brackets, as the "cid:" links of an HTML body write it.
const char *mail_message_attachment_content_id(const mail_message *handle, size_t index)
{
    const AttachmentRecord *record = attachmentAt(handle, index);
    return record ? record->contentId.pointer : nullptr;
}

size_t mail_message_attachment_data_len(const mail_message *handle, size_t index)
{
    const AttachmentRecord *record = attachmentAt(handle, index);
    return record ? record->data.length : 0;
}

// Not NUL-terminated: read exactly mail_message_attachment_data_len() bytes.
const uint8_t *mail_message_attachment_data(const mail_message *handle, size_t index)
{
    const AttachmentRecord *record = attachmentAt(handle, index);
    return record ? record->data.pointer : nullptr;
}

void mail_message_free(mail_message *handle)
{
    if (!handle)
        return;
    // The contents of the records go before the array that holds them. free() takes null, so a
    // record without data needs no test.
    for (size_t i = 0; i < handle->attachments.count; ++i) {
        AttachmentRecord &record = handle->attachments.pointer[i];
        std::free(record.data.pointer);
        freeString(record.fileName);
        freeString(record.contentType);
        freeString(record.contentId);
    }
    std::free(handle->attachments.pointer);
    freeString(handle->subject);
    freeString(handle->messageId);
    freeString(handle->bodyPlain);
    freeString(handle->bodyHTML);
    delete handle;
}

} // extern "C"
