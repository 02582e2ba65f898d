/*
 * Runs a table of proposed file names through directSaveFileName, which decodes the bytes by the
 * charset in their type and returns either the name or an error. Each row holds the raw bytes, the
 * type and either the expected name or a word the error message has to contain. One loop checks
 * both outcomes.
 */
#include "core/pasteboard/DirectSaveName.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// The names a drag source proposes: taken as the type's charset says, or
// refused (with a reason naming the fault) when they could leave the drop's
// folder, hide in it or not be read.
TEST(DirectSaveName, NamesAreReadAsTheirTypeSaysAndHostileOnesRefused)
{
    const QByteArray utf8 = "text/plain;charset=utf-8";
    // The limit is 255 bytes of UTF-8, not characters: 251 letters and ".pdf" make 255 and pass,
    // 252 make 256 and fail, and 128 times "ä" at two bytes each is 256 as well.
    const struct {
        const char *name;
        // Raw bytes, as some rows are no valid UTF-8. The row with the NUL gives its length, 5 + 1
        // + 3 = 9, because the literal would otherwise end at the NUL.
        QByteArray bytes;
        QByteArray type;
        std::optional<QString> taken; // none: refused
        QString why;                  // a word of the refusal
    } cases[] = {
        {"UTF-8 as named", "Rechnung M\xc3\xa4rz.pdf", utf8, u"Rechnung März.pdf"_s, {}},
        {"charset quoted, upper case", "M\xc3\xa4rz.pdf", "text/plain; charset=\"UTF-8\"", u"März.pdf"_s, {}},
        {"no charset, valid UTF-8", "M\xc3\xa4rz.pdf", "text/plain", u"März.pdf"_s, {}},
        {"no charset, ISO-8859-1", "M\xe4rz.pdf", "text/plain", u"März.pdf"_s, {}},
        {"ISO-8859-1 as named", "M\xc3\xa4rz.pdf", "text/plain;charset=iso-8859-1", u"MÃ¤rz.pdf"_s, {}},
        {"blanks and brackets kept", " a [1] (copy).pdf", utf8, u" a [1] (copy).pdf"_s, {}},
        {"the longest name", QByteArray(251, 'a') + ".pdf", utf8, QString(251, u'a') + u".pdf"_s, {}},
        {"not plain text", "a.pdf", "STRING", std::nullopt, u"type"_s},
        {"a charset not read", "a.pdf", "text/plain;charset=shift_jis", std::nullopt, u"charset"_s},
        {"broken UTF-8", "M\xe4rz.pdf", utf8, std::nullopt, u"UTF-8"_s},
        {"not US-ASCII", "M\xe4rz.pdf", "text/plain;charset=us-ascii", std::nullopt, u"US-ASCII"_s},
        {"empty", "", utf8, std::nullopt, u"empty"_s},
        {"the folder itself", ".", utf8, std::nullopt, u"dot"_s},
        {"the folder above", "..", utf8, std::nullopt, u"dot"_s},
        {"climbing out", "../../escape.pdf", utf8, std::nullopt, u"dot"_s},
        {"hidden", ".profile", utf8, std::nullopt, u"dot"_s},
        {"absolute", "/etc/passwd", utf8, std::nullopt, u"\"/\""_s},
        {"into a folder", "mail/a.pdf", utf8, std::nullopt, u"\"/\""_s},
        {"a NUL cutting it short", QByteArray("a.pdf\0.sh", 9), utf8, std::nullopt, u"NUL"_s},
        {"a line break", "a\nb.pdf", utf8, std::nullopt, u"control"_s},
        {"a C1 control", "a\xc2\x85" "b.pdf", utf8, std::nullopt, u"control"_s},
        {"one byte too long", QByteArray(252, 'a') + ".pdf", utf8, std::nullopt, u"longer"_s},
        {"128 characters, too long in UTF-8", QString(128, u'ä').toUtf8(), utf8, std::nullopt, u"longer"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString> name = directSaveFileName(c.bytes, c.type);
        // An expected name selects the branch. The streamed texts are evaluated only when an
        // assertion fails, so value() and error() are each read only on a result that has them.
        if (c.taken) {
            ASSERT_TRUE(name.ok()) << name.error().message.toStdString();
            EXPECT_EQ(name.value(), *c.taken);
        } else {
            ASSERT_FALSE(name.ok()) << name.value().toStdString();
            EXPECT_TRUE(name.error().message.contains(c.why)) << name.error().message.toStdString();
        }
    }
}

} // namespace
} // namespace kelvara
