#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class DocumentSchema;

// The contact that sent a document, found from what its analysis found:
// the payment code's IBAN, then the IBANs, then the VAT ids of the found
// values, then the contact whose name the document's text carries, then the
// contact learned from documents with the same signature. An IBAN or VAT id
// that several active contacts share names none of them.
// On the document's context; also used when a document is recognised again.

// `mxContactUIDFromFeatures(_:iban:)`.
std::optional<QString> mxContactUIDFromFeatures(DocumentSchema &document, const QVariantMap &features,
                                                const std::optional<QString> &iban);
// The one active contact with one of the IBANs; the document's `iban`
// becomes the contact's form of it.
std::optional<QString> mxContactUIDByIBAN(DocumentSchema &document, const QStringList &ibans);
// The one active contact with one of the found VAT ids.
std::optional<QString> mxContactUIDByVatID(DocumentSchema &document, const QVariantList &found);
// The active contact whose name (of three characters or more) the text
// carries as words of their own, case, accents and runs of white space
// aside; of several, the one named first (a sender's letterhead comes before
// the addressee), at the same place the longer name.
std::optional<QString> mxContactUIDByName(DocumentSchema &document, const QString &text);

// The contact of a party an e-invoice names ({name, vatId, address,
// country}, as the e-invoice script gives it), with the IBAN the invoice is
// paid to when the party is its seller: the one active contact with that
// IBAN, else with the VAT id, else the contact of that name (as the
// inspector finds one: case and accents aside), made when there is none. The
// contact found or made gets the party's VAT id, IBAN, address and country
// where it has none. Nothing for a party without a name that neither the
// IBAN nor the VAT id finds.
std::optional<QString> mxContactUIDOfInvoiceParty(DocumentSchema &document, const QVariantMap &party,
                                                  const std::optional<QString> &iban);

// The values of the found items of the type, white space removed, in upper
// case, in list order.
QStringList foundValues(const QVariantList &found, const QString &type);
std::optional<QString> foundValue(const QVariant &item, const QString &type);

} // namespace kelvara
