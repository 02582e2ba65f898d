#pragma once

#include "app/inbound/ScriptReply.h"

#include <QVariantMap>

namespace kelvara {

// The find and sum commands (kelvara --script find|sum, and Find and Sum on
// the bus) over the documents of the libraries that are open with desktop
// search on.
//
// Arguments: "contact" and "category" (a part of the name, any case),
// "from" and "to" (a day "2026-03-01", inclusive, or an ISO 8601 date and
// time; also as dates), and for find "unpaid" (true: only unpaid
// documents). Other keys are refused.
//
// Replies are JSON objects:
//   find: {"dialog": "2 receipts.", "documents": [{"id", "uid", "title",
//          "summary", "date" (yyyy-MM-dd), "amount", "currency",
//          "contact", "category", "paid", "starred"}, ...]} (at most 50, the
//          newest first);
//   sum:  {"dialog": "4 receipts, $100.00, €60.00.", "count": 4,
//          "amount": "100", "currency": "USD", "totals": [{"currency":
//          "USD", "amount": "100"}, ...], "leftOut": 0} (decimal texts, the
//          largest total first; "count" the documents summed). Matching
//          documents without a gross amount are not summed: "leftOut" counts
//          them, and when there are any "leftOutReason" is "noGrossAmount"
//          and the dialog says so.
// Without such a library the reply is the error of SpotlightIntentError.
//
// Main thread.
namespace ScriptSearchCommands {
ScriptReply find(const QVariantMap &arguments);
ScriptReply sum(const QVariantMap &arguments);
} // namespace ScriptSearchCommands

} // namespace kelvara
