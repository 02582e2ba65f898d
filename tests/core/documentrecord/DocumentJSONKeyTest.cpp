/*
 * Pins the JSON key texts of document records and the lookup by key. The enum is walked by number
 * and compared with a fixed list, then two helpers read values from a map.
 */
#include "core/documentrecord/DocumentJSONKey.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The texts are what records of other programs and older versions carry:
// every case, in order, with its exact spelling.
TEST(DocumentJSONKey, EveryCaseCarriesItsRecordText)
{
    // Split at single spaces, so a doubled or missing space at a line join would change the count
    // checked next.
    const QStringList expected = QStringLiteral(
                                     "id title via reference notes text doctype isConfirmed isPaid isMarked isCredit "
                                     "isDocument date datePayment dateAdded amounts amountsOriginal net gross tax currency "
                                     "exchangeRate taxDetails percent value category contact provider tags asset "
                                     "assetOriginal assetUrl assetUrlOriginal exportFileName name data fileurl path url uti "
                                     "mime ext type sha1 size iban onDuplicateSkip onDuplicateUnarchive onDuplicateFlag "
                                     "onDuplicateIncludeKeys onDuplicateExcludeKeys")
                                     .split(u' ');
    // Both sizes are checked first, so a key added or dropped fails here with a plain number.
    ASSERT_EQ(expected.size(), 51);
    ASSERT_EQ(kDocumentJSONKeyCount, 51);
    QStringList texts;
    // The cast relies on the enum running from 0 without gaps, in the order of the list.
    for (int i = 0; i < kDocumentJSONKeyCount; ++i)
        texts.append(documentJSONKeyText(DocumentJSONKey(i)));
    EXPECT_EQ(texts, expected);
}

TEST(DocumentJSONKey, LooksAKeyUpOrGivesNothing)
{
    // The second key differs from the real one only in its capital I.
    const QVariantMap object{{QStringLiteral("isConfirmed"), true}, {QStringLiteral("IsMarked"), true}};
    EXPECT_EQ(documentJSONValue(object, DocumentJSONKey::isConfirmed), QVariant(true));
    EXPECT_TRUE(containsDocumentJSONKey(object, DocumentJSONKey::isConfirmed));
    // Letter case counts.
    EXPECT_FALSE(documentJSONValue(object, DocumentJSONKey::isMarked).isValid());
    EXPECT_FALSE(containsDocumentJSONKey(object, DocumentJSONKey::isMarked));
}

} // namespace
} // namespace kelvara
