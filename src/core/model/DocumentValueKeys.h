#pragma once

namespace kelvara {

// Registers the computed keys of documents that views, predicates and
// exports read by name (currency, kind, amounts, dates, reference number,
// display texts, contact and category titles) with ComputedKeys, each with
// the stored keys it depends on. Called once by registerComputedKeys().
void registerDocumentValueKeys();

} // namespace kelvara
