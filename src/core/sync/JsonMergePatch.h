#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace kelvara {

// Comparing JSON values and computing the merge patch between two JSON
// objects: how a change of an attribute that holds JSON text (tagsJson,
// taxDetailsJson, sTaxRatesJson ...) travels in a change object. The patch
// holds the members that changed, null for a member that was removed, and
// for a nested object only its own changes; applied to the old object it
// gives the new one.
//
// JSON values are QVariants as JsonReader makes them: QVariantMap,
// QVariantList, text, bool, numbers, null (QVariant::fromValue(nullptr));
// an invalid QVariant is "absent". The reading of maps of names to true (a
// document's tags) is BoolMapJson.h.
//
// Pure; any thread.

// Two JSON values are equal when both are absent, both null, both objects
// with the same members and equal values, both lists of equal elements in
// order, or both the same scalar: texts and truth values alike, numbers by
// value (1 and 1.0 are equal). A number never equals a text or a truth
// value; anything else (an object against a list, null against a number,
// absent against anything present) is not equal.
bool jsonValuesEqual(const QVariant &a, const QVariant &b);

// The merge patch that turns `old` into `now`:
//  1. no `now`: nothing; no `old`: `now` unchanged;
//  2. a member of `old` missing from `now` is null in the patch;
//  3. a member of `now` that is an object: the patch of the old member (when
//     that is an object too, else of nothing), unless that is empty;
//  4. a member of `now` that is null where `old` has null: left out;
//  5. any other member of `now`: in the patch unless equal to the old one
//     (jsonValuesEqual).
// Nothing when the patch has no member.
std::optional<QVariantMap> jsonMergeDiff(const std::optional<QVariantMap> &old,
                                         const std::optional<QVariantMap> &now);

// The object that `patch`, made by jsonMergeDiff(), turns `held` into; the
// inverse of the diff, so jsonMergeApply(old, *jsonMergeDiff(old, now)) is
// `now`, except for what the patch cannot say: a member that became null
// ends up absent, and an empty object that replaced a non-object was never
// sent. As RFC 7396 merges, member by member:
//  1. no `held` (the writer had no old object either): `patch` as it is;
//  2. a null member removes the held member;
//  3. an object member where the held member is an object too: merged into
//     it by these rules;
//  4. any other member (an object where the held member is none) replaces
//     the held member as it is, null members inside included, as the diff
//     sent it whole.
QVariantMap jsonMergeApply(const std::optional<QVariantMap> &held, const QVariantMap &patch);

// The object that a JSON attribute's value (text or bytes) holds, read as
// jsonTextDiff() reads its texts; nothing for no object or any other value.
std::optional<QVariantMap> jsonAttributeObject(const QVariant &value);

// jsonMergeDiff() of two JSON texts, each read leniently (JSON5, numbers
// with a fraction exactly as decimals) and taken as no object when it is not
// one. No new text: nothing; no old text, or an old one that is no object:
// the new object.
std::optional<QVariantMap> jsonTextDiff(const std::optional<QString> &oldJson,
                                        const std::optional<QString> &newJson);

} // namespace kelvara
