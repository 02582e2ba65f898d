#pragma once

#include "core/analysis/MxFoundFeatures.h"
#include "core/payments/ProjectionPaymentCode.h"

#include <optional>

namespace kelvara {

class DocumentSchema;

// Writes found values onto a document under the library's recognition
// settings: the text and its signature and the OCR flag always; with
// skipValues false also the title (when "sFeatureIdentifier" is on), the
// date, the gross and tax amounts rounded half to even to cents, the tax
// details, the IBAN, the reverse-charge tag (when no tax was written) and
// the currency (the found one when "sFeatureCurrency" is on, otherwise the
// library's default).
//
// Runs where the document's context may be used (the import's private
// context, or the main context on the main thread).
void mxApplyFoundFeatures(const MxFoundFeatures &features, DocumentSchema &doc, bool skipValues);

// Names the holder of the document's contact after the payment code's
// creditor, when the contact has no holder yet and its IBAN is the code's.
void mxApplyPaymentCodeCreditor(const std::optional<ProjectionPaymentCode> &paymentCode, DocumentSchema &doc);

} // namespace kelvara
