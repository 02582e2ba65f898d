/*
 * Turns an InvoiceSpec into e-invoice XML and wraps such XML, or other data, in PDF files.
 * breakdown() groups the lines by VAT rate and category, and both XML writers take their totals
 * from its rows, so the printed sums agree with each other. invoiceXml() picks the writer by
 * syntax. Its result can go to pdfWithAttachment(), which learns the generation and profile by
 * searching the XML text again, so the writers and pdfA3Metadata() have to change together.
 * pdfWrittenByHand() stands apart: it assembles objects, offsets and cross-reference table itself.
 */
#pragma once

// E-invoices the tests write themselves: cross-industry (both generations)
// and UBL invoices and credit notes from a short description, their totals
// computed from the lines, and PDF/A-3 files that carry one as an
// attachment (written by qpdf, with or without object streams).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace kelvara::test {

// The first two are written by crossIndustryXml(), the UBL pair by ublXml(). zugferd1 differs from
// cii in its namespaces, in many element names and in where the lines stand.
enum class Syntax { cii, zugferd1, ublInvoice, ublCreditNote };

// One invoice line; its net is quantity times price, rounded to cents. The strings are only
// pointed to, so they have to outlive the spec, as literals do. The name is read as UTF-8 and
// escaped when written.
struct Line
{
    const char *name;
    double quantity;
    double price;
    // In percent: 19 means 19 %, not 0.19.
    double rate;
    const char *category; // "S", "AE", "Z"
};

// An invoice as the tests write it; the totals are computed from the lines
// (or, without lines, from `net` at `minimumRate`).
struct InvoiceSpec
{
    const char *caseName;
    Syntax syntax;
    // Written as the guideline ID or CustomizationID. Its ending also selects the MINIMUM form,
    // and pdfA3Metadata() reads it back from the XML to name the conformance level.
    const char *guideline;
    // Goes into the XML unescaped, like the guideline, dates, currency and IBAN, so none of these
    // may hold & or <.
    const char *number;
    const char *issueDate; // yyyy-mm-dd
    const char *dueDate;
    const char *currency;
    // Written whenever present, under MINIMUM too, so a MINIMUM invoice leaves this empty and
    // gives `net`.
    QList<Line> lines;
    // Read only when there are no lines; otherwise the lines decide the net.
    double net = 0;
    double minimumRate = 19;
    const char *iban = "DE89370400440532013000";
    // Read by crossIndustryXml() alone, for type code 381 instead of 380. In UBL the syntax
    // ublCreditNote decides, whatever this says.
    bool creditNote = false;
};

// The sum of all lines that share a rate and a category, with the tax on that sum; both amounts
// are in whole cents.
struct Breakdown
{
    double rate;
    const char *category;
    double basis;
    double tax;
};

// Whether the invoice names Factur-X's MINIMUM profile, which carries only
// the document's number, type and date, the parties' names, the seller's
// country and VAT id, the currency and the totals: no notes, addresses,
// lines, payment details or VAT breakdown.
inline bool minimumProfile(const InvoiceSpec &spec)
{
    // The syntax counts as well as the ending: a zugferd1 or UBL spec is written in full even if
    // its guideline ends in ":minimum". The comparison is case-sensitive.
    return spec.syntax == Syntax::cii && QByteArray(spec.guideline).endsWith(":minimum");
}

// Rounds to two decimals, halves away from zero: 0.125 becomes 12.5, then 13, then 0.13, and
// -0.125 becomes -0.13.
inline double cents(double x)
{
    return std::round(x * 100) / 100;
}

// The VAT rows in the order in which their rate and category first appear. Without lines there is
// exactly one row, of category "S": a net of 100 at 19 gives a tax of 19. Both XML writers add up
// these rows for their totals instead of going back to the lines.
inline QList<Breakdown> breakdown(const InvoiceSpec &spec)
{
    QList<Breakdown> rows;
    if (spec.lines.isEmpty()) {
        rows.append({spec.minimumRate, "S", spec.net, cents(spec.net * spec.minimumRate / 100)});
        return rows;
    }
    for (const Line &line : spec.lines) {
        // Each line is rounded before it is added, so that the basis equals the sum of the line
        // totals printed in the XML. Three lines of 1 x 0.333 give 0.33 each and a basis of 0.99;
        // adding first would give 1.00.
        const double net = cents(line.quantity * line.price);
        // The rates are compared as exact doubles, which holds for equal literals. The category is
        // compared by content, since two equal literals need not share an address.
        auto found = std::find_if(rows.begin(), rows.end(), [&](const Breakdown &b) {
            return b.rate == line.rate && QByteArray(b.category) == line.category;
        });
        if (found == rows.end())
            rows.append({line.rate, line.category, net, 0});
        else
            found->basis = cents(found->basis + net);
    }
    // The tax is taken once from the finished basis, not line by line: three lines of 0.33 at 19 %
    // give 0.1881, so 0.19, where three rounded taxes of 0.06 would give 0.18.
    for (Breakdown &row : rows)
        row.tax = cents(row.basis * row.rate / 100);
    return rows;
}

inline QString money(double x)
{
    return QString::number(x, 'f', 2);
}

// The form that the cross-industry format code 102 stands for: "2024-03-15" becomes "20240315".
// UBL takes the ISO date unchanged.
inline QString compactDate(const char *isoDate)
{
    return QString::fromLatin1(isoDate).remove(u'-');
}

inline const char *const kSellerVat = "DE123456789";
// Read as Latin-1 by both writers, so it has to stay ASCII; the same holds for kTerms.
inline const char *const kSeller = "Muster Technik GmbH";
// Holds an ampersand and an umlaut, so it has to be read as UTF-8 and escaped; it stands in the
// XML as "Kunde &amp; Söhne AG".
inline const char *const kBuyer = "Kunde & Söhne AG";
inline const char *const kTerms = "Zahlbar innerhalb von 30 Tagen ohne Abzug";

// Writes the header, then one transaction holding agreement, delivery, settlement and lines.
// `first` picks the names and the order of the older generation, `minimum` drops what that profile
// leaves out. The two are never both true, because minimumProfile() asks for Syntax::cii.
inline QByteArray crossIndustryXml(const InvoiceSpec &spec)
{
    const bool first = spec.syntax == Syntax::zugferd1;
    const bool minimum = minimumProfile(spec);
    const QList<Breakdown> rows = breakdown(spec);
    double net = 0, tax = 0;
    for (const Breakdown &row : rows) {
        net += row.basis;
        tax += row.tax;
    }
    // pdfA3Metadata() recognises the first generation by finding this namespace in the XML, so a
    // change here has to be made there too.
    const QString rsm = first ? QStringLiteral("urn:ferd:CrossIndustryDocument:invoice:1p0")
                              : QStringLiteral("urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100");
    const QString ram = first ? QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:12")
                              : QStringLiteral("urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100");
    const QString udt = first ? QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15")
                              : QStringLiteral("urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100");
    const QString root = first ? QStringLiteral("CrossIndustryDocument") : QStringLiteral("CrossIndustryInvoice");
    const QString percent = first ? QStringLiteral("ApplicablePercent") : QStringLiteral("RateApplicablePercent");
    QString x;
    x += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsm:%1 xmlns:rsm=\"%2\" xmlns:ram=\"%3\" xmlns:udt=\"%4\">\n")
             .arg(root, rsm, ram, udt);
    x += first ? QStringLiteral("<rsm:SpecifiedExchangedDocumentContext>") : QStringLiteral("<rsm:ExchangedDocumentContext>");
    // The parameter and its ID follow each other without white space and with the prefix ram,
    // which the search in pdfA3Metadata() relies on. A line break between them would hide the
    // guideline from it.
    x += QStringLiteral("<ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>%1</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>")
             .arg(QLatin1String(spec.guideline));
    x += first ? QStringLiteral("</rsm:SpecifiedExchangedDocumentContext>\n") : QStringLiteral("</rsm:ExchangedDocumentContext>\n");
    const QString header = first ? QStringLiteral("HeaderExchangedDocument") : QStringLiteral("ExchangedDocument");
    x += QStringLiteral("<rsm:%1><ram:ID>%2</ram:ID><ram:TypeCode>%3</ram:TypeCode>"
                        "<ram:IssueDateTime><udt:DateTimeString format=\"102\">%4</udt:DateTimeString></ram:IssueDateTime>%5</rsm:%1>\n")
             .arg(header, QLatin1String(spec.number), spec.creditNote ? QStringLiteral("381") : QStringLiteral("380"),
                  compactDate(spec.issueDate),
                  minimum ? QString()
                          : QStringLiteral("<ram:IncludedNote><ram:Content>Vielen Dank für Ihren Auftrag.</ram:Content></ram:IncludedNote>"));
    const QString transaction = first ? QStringLiteral("SpecifiedSupplyChainTradeTransaction") : QStringLiteral("SupplyChainTradeTransaction");
    x += QStringLiteral("<rsm:%1>\n").arg(transaction);
    const QString agreementName = first ? QStringLiteral("ApplicableSupplyChainTradeAgreement") : QStringLiteral("ApplicableHeaderTradeAgreement");
    const QString settlementName = first ? QStringLiteral("ApplicableSupplyChainTradeSettlement") : QStringLiteral("ApplicableHeaderTradeSettlement");
    // Collected apart from `x`, because the place of the lines depends on the generation: ahead of
    // the agreement in the newer one, behind the settlement in the first.
    QString lines;
    int index = 0;
    for (const Line &line : spec.lines) {
        ++index;
        const QString lineAgreement = first ? QStringLiteral("SpecifiedSupplyChainTradeAgreement") : QStringLiteral("SpecifiedLineTradeAgreement");
        const QString lineDelivery = first ? QStringLiteral("SpecifiedSupplyChainTradeDelivery") : QStringLiteral("SpecifiedLineTradeDelivery");
        const QString lineSettlement = first ? QStringLiteral("SpecifiedSupplyChainTradeSettlement") : QStringLiteral("SpecifiedLineTradeSettlement");
        const QString lineSum = first ? QStringLiteral("SpecifiedTradeSettlementMonetarySummation") : QStringLiteral("SpecifiedTradeSettlementLineMonetarySummation");
        lines += QStringLiteral("<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>%1</ram:LineID></ram:AssociatedDocumentLineDocument>")
                     .arg(index);
        // The product opens the line in the newer generation and closes it in the first, hence the
        // two opposite conditions around the agreement, delivery and settlement.
        if (!first)
            lines += QStringLiteral("<ram:SpecifiedTradeProduct><ram:Name>%1</ram:Name></ram:SpecifiedTradeProduct>").arg(QString::fromUtf8(line.name).toHtmlEscaped());
        lines += QStringLiteral("<ram:%1><ram:NetPriceProductTradePrice><ram:ChargeAmount>%2</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:%1>")
                     .arg(lineAgreement, money(line.price));
        // A quantity is written in its shortest form, not as money: 2.0 becomes "2" and 1.5 stays
        // "1.5". The rates below are treated alike.
        lines += QStringLiteral("<ram:%1><ram:BilledQuantity unitCode=\"H87\">%2</ram:BilledQuantity></ram:%1>").arg(lineDelivery).arg(line.quantity);
        lines += QStringLiteral("<ram:%1><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>%2</ram:CategoryCode><ram:%3>%4</ram:%3></ram:ApplicableTradeTax>"
                                "<ram:%5><ram:LineTotalAmount>%6</ram:LineTotalAmount></ram:%5></ram:%1>")
                     .arg(lineSettlement, QLatin1String(line.category), percent, QString::number(line.rate), lineSum,
                          money(cents(line.quantity * line.price)));
        if (first)
            lines += QStringLiteral("<ram:SpecifiedTradeProduct><ram:Name>%1</ram:Name></ram:SpecifiedTradeProduct>").arg(QString::fromUtf8(line.name).toHtmlEscaped());
        lines += QStringLiteral("</ram:IncludedSupplyChainTradeLineItem>\n");
    }
    if (!first)
        x += lines;
    // MINIMUM keeps the country of the seller alone, and of the buyer nothing but the name.
    const QString sellerAddress = minimum ? QStringLiteral("<ram:PostalTradeAddress><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>")
                                          : QStringLiteral("<ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode>"
                                                           "<ram:LineOne>Hauptstraße 1</ram:LineOne><ram:CityName>Berlin</ram:CityName>"
                                                           "<ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>");
    const QString buyerDetails = minimum ? QString()
                                         : QStringLiteral("<ram:PostalTradeAddress><ram:PostcodeCode>80331</ram:PostcodeCode>"
                                                          "<ram:LineOne>Marienplatz 2</ram:LineOne><ram:CityName>München</ram:CityName>"
                                                          "<ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>"
                                                          "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">DE987654321</ram:ID></ram:SpecifiedTaxRegistration>");
    x += QStringLiteral("<ram:%1><ram:BuyerReference>04011000-12345-34</ram:BuyerReference>"
                        "<ram:SellerTradeParty><ram:Name>%2</ram:Name>%3"
                        "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"VA\">%4</ram:ID></ram:SpecifiedTaxRegistration></ram:SellerTradeParty>"
                        "<ram:BuyerTradeParty><ram:Name>%5</ram:Name>%6</ram:BuyerTradeParty></ram:%1>\n")
             .arg(agreementName, QLatin1String(kSeller), sellerAddress, QLatin1String(kSellerVat),
                  QString::fromUtf8(kBuyer).toHtmlEscaped(), buyerDetails);
    // Empty, but it holds the place between agreement and settlement in the newer generation; the
    // first gets no such element here.
    if (!first)
        x += QStringLiteral("<ram:ApplicableHeaderTradeDelivery/>\n");
    x += QStringLiteral("<ram:%1><ram:InvoiceCurrencyCode>%2</ram:InvoiceCurrencyCode>").arg(settlementName, QLatin1String(spec.currency));
    // The payment means, the VAT breakdown and the payment terms (MINIMUM
    // carries none of them).
    if (!minimum) {
        x += QStringLiteral("<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode><ram:PayeePartyCreditorFinancialAccount>"
                            "<ram:IBANID>%1</ram:IBANID></ram:PayeePartyCreditorFinancialAccount></ram:SpecifiedTradeSettlementPaymentMeans>")
                 .arg(QLatin1String(spec.iban));
        // One tax element per row. Their amounts add up to the TaxTotalAmount below, since `tax`
        // was summed from the same rounded values.
        for (const Breakdown &row : rows) {
            // Only reverse charge ("AE") gives a reason for the missing tax; other categories
            // leave %2 empty.
            x += QStringLiteral("<ram:ApplicableTradeTax><ram:CalculatedAmount>%1</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>%2"
                                "<ram:BasisAmount>%3</ram:BasisAmount><ram:CategoryCode>%4</ram:CategoryCode><ram:%5>%6</ram:%5></ram:ApplicableTradeTax>")
                     .arg(money(row.tax),
                          QByteArray(row.category) == "AE" ? QStringLiteral("<ram:ExemptionReason>Reverse charge</ram:ExemptionReason>") : QString(),
                          money(row.basis), QLatin1String(row.category), percent, QString::number(row.rate));
        }
        x += QStringLiteral("<ram:SpecifiedTradePaymentTerms><ram:Description>%1</ram:Description>"
                            "<ram:DueDateDateTime><udt:DateTimeString format=\"102\">%2</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>")
                 .arg(QLatin1String(kTerms), compactDate(spec.dueDate));
    }
    const QString sums = first ? QStringLiteral("SpecifiedTradeSettlementMonetarySummation") : QStringLiteral("SpecifiedTradeSettlementHeaderMonetarySummation");
    // The line total is the sixth argument but stands first, so that MINIMUM can drop it by
    // passing an empty text. Nothing counts as prepaid, so the amount due equals the grand total:
    // 69.97 net and 13.29 tax give 83.26 in both. The sum is rounded once more because adding
    // doubles can leave a tiny remainder.
    x += QStringLiteral("<ram:%1>%6<ram:TaxBasisTotalAmount>%2</ram:TaxBasisTotalAmount>"
                        "<ram:TaxTotalAmount currencyID=\"%3\">%4</ram:TaxTotalAmount><ram:GrandTotalAmount>%5</ram:GrandTotalAmount>"
                        "<ram:DuePayableAmount>%5</ram:DuePayableAmount></ram:%1>")
             .arg(sums, money(net), QLatin1String(spec.currency), money(tax), money(cents(net + tax)),
                  minimum ? QString() : QStringLiteral("<ram:LineTotalAmount>%1</ram:LineTotalAmount>").arg(money(net)));
    x += QStringLiteral("</ram:%1>\n").arg(settlementName);
    if (first)
        x += lines;
    x += QStringLiteral("</rsm:%1>\n</rsm:%2>\n").arg(transaction, root);
    return x.toUtf8();
}

// Writes an Invoice or a CreditNote, which share most of their content and differ in the root, the
// type code, the place of the due date and the names of the line elements. There is no MINIMUM
// form here, and a spec without lines gets totals but no line elements.
inline QByteArray ublXml(const InvoiceSpec &spec)
{
    const bool credit = spec.syntax == Syntax::ublCreditNote;
    const QString root = credit ? QStringLiteral("CreditNote") : QStringLiteral("Invoice");
    const QList<Breakdown> rows = breakdown(spec);
    double net = 0, tax = 0;
    for (const Breakdown &row : rows) {
        net += row.basis;
        tax += row.tax;
    }
    const QString cur = QLatin1String(spec.currency);
    // Only the name is escaped; the other parts go in as they are and have to be plain XML text.
    // The numbers in the template are out of order because city comes before postal code in the
    // XML, but after it in the arguments.
    auto party = [](const QString &name, const QString &street, const QString &zip, const QString &city, const QString &vat) {
        return QStringLiteral("<cac:Party><cac:PostalAddress><cbc:StreetName>%2</cbc:StreetName><cbc:CityName>%4</cbc:CityName>"
                              "<cbc:PostalZone>%3</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>"
                              "<cac:PartyTaxScheme><cbc:CompanyID>%5</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>"
                              "<cac:PartyLegalEntity><cbc:RegistrationName>%1</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party>")
            .arg(name.toHtmlEscaped(), street, zip, city, vat);
    };
    QString x;
    // The root name also completes the default namespace: "Invoice" gives the one ending in
    // "Invoice-2".
    x += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1 xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:%1-2\" "
                        "xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\" "
                        "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">\n")
             .arg(root);
    x += QStringLiteral("<cbc:CustomizationID>%1</cbc:CustomizationID><cbc:ID>%2</cbc:ID><cbc:IssueDate>%3</cbc:IssueDate>")
             .arg(QLatin1String(spec.guideline), QLatin1String(spec.number), QLatin1String(spec.issueDate));
    // An invoice has its due date here, at document level. A credit note has no such element there
    // and carries the date in its payment means below.
    if (!credit)
        x += QStringLiteral("<cbc:DueDate>%1</cbc:DueDate><cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>").arg(QLatin1String(spec.dueDate));
    else
        x += QStringLiteral("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>");
    x += QStringLiteral("<cbc:Note>Vielen Dank für Ihren Auftrag.</cbc:Note><cbc:DocumentCurrencyCode>%1</cbc:DocumentCurrencyCode>"
                        "<cbc:BuyerReference>04011000-12345-34</cbc:BuyerReference>\n")
             .arg(cur);
    x += QStringLiteral("<cac:AccountingSupplierParty>%1</cac:AccountingSupplierParty>\n")
             .arg(party(QLatin1String(kSeller), QStringLiteral("Hauptstraße 1"), QStringLiteral("10115"), QStringLiteral("Berlin"),
                        QLatin1String(kSellerVat)));
    x += QStringLiteral("<cac:AccountingCustomerParty>%1</cac:AccountingCustomerParty>\n")
             .arg(party(QString::fromUtf8(kBuyer), QStringLiteral("Marienplatz 2"), QStringLiteral("80331"), QStringLiteral("München"),
                        QStringLiteral("DE987654321")));
    // The counterpart of the DueDate above: PaymentDueDate is filled for a credit note only, so
    // the date appears once in either document.
    x += QStringLiteral("<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode>%1<cac:PayeeFinancialAccount><cbc:ID>%2</cbc:ID>"
                        "<cbc:Name>Muster Technik</cbc:Name></cac:PayeeFinancialAccount></cac:PaymentMeans>"
                        "<cac:PaymentTerms><cbc:Note>%3</cbc:Note></cac:PaymentTerms>\n")
             .arg(credit ? QStringLiteral("<cbc:PaymentDueDate>%1</cbc:PaymentDueDate>").arg(QLatin1String(spec.dueDate)) : QString(),
                  QLatin1String(spec.iban), QLatin1String(kTerms));
    x += QStringLiteral("<cac:TaxTotal><cbc:TaxAmount currencyID=\"%1\">%2</cbc:TaxAmount>").arg(cur, money(tax));
    for (const Breakdown &row : rows) {
        x += QStringLiteral("<cac:TaxSubtotal><cbc:TaxableAmount currencyID=\"%1\">%2</cbc:TaxableAmount><cbc:TaxAmount currencyID=\"%1\">%3</cbc:TaxAmount>"
                            "<cac:TaxCategory><cbc:ID>%4</cbc:ID><cbc:Percent>%5</cbc:Percent>%6<cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>")
                 .arg(cur, money(row.basis), money(row.tax), QLatin1String(row.category), QString::number(row.rate),
                      QByteArray(row.category) == "AE" ? QStringLiteral("<cbc:TaxExemptionReason>Reverse charge</cbc:TaxExemptionReason>") : QString());
    }
    x += QStringLiteral("</cac:TaxTotal>\n");
    // The line sum and the total without tax are the same amount, as there are no document-level
    // allowances or charges; the payable amount likewise equals the total with tax.
    x += QStringLiteral("<cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID=\"%1\">%2</cbc:LineExtensionAmount>"
                        "<cbc:TaxExclusiveAmount currencyID=\"%1\">%2</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID=\"%1\">%3</cbc:TaxInclusiveAmount>"
                        "<cbc:PayableAmount currencyID=\"%1\">%3</cbc:PayableAmount></cac:LegalMonetaryTotal>\n")
             .arg(cur, money(net), money(cents(net + tax)));
    int index = 0;
    for (const Line &line : spec.lines) {
        ++index;
        // %1 and %3 become parts of element names: an invoice gets InvoiceLine and
        // InvoicedQuantity, a credit note CreditNoteLine and CreditedQuantity. The element is left
        // open here and closed after the price.
        x += QStringLiteral("<cac:%1Line><cbc:ID>%2</cbc:ID><cbc:%3Quantity unitCode=\"H87\">%4</cbc:%3Quantity>"
                            "<cbc:LineExtensionAmount currencyID=\"%5\">%6</cbc:LineExtensionAmount><cac:Item><cbc:Name>%7</cbc:Name>"
                            "<cac:ClassifiedTaxCategory><cbc:ID>%8</cbc:ID><cbc:Percent>%9</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item>")
                 .arg(root, QString::number(index), credit ? QStringLiteral("Credited") : QStringLiteral("Invoiced"),
                      QString::number(line.quantity), cur, money(cents(line.quantity * line.price)),
                      QString::fromUtf8(line.name).toHtmlEscaped(), QLatin1String(line.category), QString::number(line.rate));
        x += QStringLiteral("<cac:Price><cbc:PriceAmount currencyID=\"%1\">%2</cbc:PriceAmount></cac:Price></cac:%3Line>\n")
                 .arg(cur, money(line.price), root);
    }
    x += QStringLiteral("</%1>\n").arg(root);
    return x.toUtf8();
}

// The entry point for a spec of any syntax; whatever is not UBL goes to the cross-industry writer.
inline QByteArray invoiceXml(const InvoiceSpec &spec)
{
    return spec.syntax == Syntax::ublInvoice || spec.syntax == Syntax::ublCreditNote ? ublXml(spec) : crossIndustryXml(spec);
}

// A one-page PDF that shows a line of text.
inline QByteArray plainPdf(const QString &text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The writer keeps a pointer to the buffer, so the buffer is declared first and destroyed
    // last. Drawing text needs a QGuiApplication for its fonts.
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 400), text);
    // Ending the painter completes the PDF; before that the buffer lacks its closing parts.
    painter.end();
    return buffer.data();
}

// Where Debian's icc-profiles-free puts its sRGB profile, the output intent
// of the PDF/A files (scripts/bootstrap installs it).
inline const char *const kSrgbProfilePath = "/usr/share/color/icc/sRGB.icc";

// Empty if the profile is not installed. pdfWithAttachment() then still writes its PDF, with an
// empty stream as the output profile.
inline QByteArray srgbProfile()
{
    QFile file(QString::fromLatin1(kSrgbProfilePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dates of every PDF/A fixture, as the information dictionary and the
// XMP metadata write them (PDF/A wants both to agree).
inline const char *const kPdfDate = "D:20240315100000+01'00'";
// The same moment as kPdfDate in XMP's notation; changing one means changing the other.
inline const char *const kXmpDate = "2024-03-15T10:00:00+01:00";
// Also written to both places, so the two stay equal.
inline const char *const kProducer = "Kelvara tests";

// The XMP packet of a PDF/A-3b file carrying `fileName`: the PDF/A
// identification, the extension schema that declares the e-invoice
// properties, and those properties (Factur-X's, or for the first generation
// ZUGFeRD's), read from the invoice's guideline.
inline QByteArray pdfA3Metadata(const QByteArray &xml, const QString &fileName)
{
    const bool firstGeneration = xml.contains("urn:ferd:CrossIndustryDocument:invoice:1p0");
    // Finds the guideline by the literal text the two writers produce, either syntax in one
    // pattern. XML laid out differently, or holding none, gives an empty guideline and so the
    // default level below.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("(?:GuidelineSpecifiedDocumentContextParameter><ram:ID|CustomizationID)>([^<]*)<"))
              .match(QString::fromUtf8(xml));
    const QString guideline = match.captured(1);
    // The level for each guideline that no test below matches, the plain EN 16931 one included.
    // "xrechnung" may stand anywhere and is asked first, so it wins over an ending; the profiles
    // have to be the very end, so ":basicwl" is not taken for ":basic".
    QString level = QStringLiteral("EN 16931");
    if (guideline.contains(QLatin1String("xrechnung")))
        level = QStringLiteral("XRECHNUNG");
    else if (guideline.endsWith(QLatin1String(":minimum")))
        level = QStringLiteral("MINIMUM");
    else if (guideline.endsWith(QLatin1String(":basicwl")))
        level = QStringLiteral("BASIC WL");
    else if (guideline.endsWith(QLatin1String(":basic")))
        level = QStringLiteral("BASIC");
    else if (guideline.endsWith(QLatin1String(":comfort")))
        level = QStringLiteral("COMFORT");
    else if (guideline.endsWith(QLatin1String(":extended")))
        level = QStringLiteral("EXTENDED");
    const QString prefix = firstGeneration ? QStringLiteral("zf") : QStringLiteral("fx");
    const QString ns = firstGeneration ? QStringLiteral("urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#")
                                       : QStringLiteral("urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#");
    // Tied to the level found above: 3.0 for XRECHNUNG, 1.0 for all others, the first generation
    // included.
    const QString version = level == QLatin1String("XRECHNUNG") ? QStringLiteral("3.0") : QStringLiteral("1.0");
    // Describes one property for the extension schema. The names passed below have to be the ones
    // written with values at the end.
    auto property = [](const char *name, const char *description) {
        return QStringLiteral("<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>%1</pdfaProperty:name>"
                              "<pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>external</pdfaProperty:category>"
                              "<pdfaProperty:description>%2</pdfaProperty:description></rdf:li>\n")
            .arg(QLatin1String(name), QLatin1String(description));
    };
    QString x;
    // The begin attribute holds the byte order mark as one character, which toUtf8() turns into
    // its three UTF-8 bytes.
    x += QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
    x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                        "<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>\n");
    x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                        "<pdf:Producer>%1</pdf:Producer><xmp:CreateDate>%2</xmp:CreateDate><xmp:ModifyDate>%2</xmp:ModifyDate>"
                        "</rdf:Description>\n")
             .arg(QLatin1String(kProducer), QLatin1String(kXmpDate));
    // PDF/A accepts properties outside its predefined schemas only if the file describes them, so
    // this block names the namespace, the prefix and each property used further down.
    x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\" "
                        "xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\" xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">\n"
                        "<pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
                        "<pdfaSchema:schema>%1 PDFA Extension Schema</pdfaSchema:schema>"
                        "<pdfaSchema:namespaceURI>%2</pdfaSchema:namespaceURI><pdfaSchema:prefix>%3</pdfaSchema:prefix>\n"
                        "<pdfaSchema:property><rdf:Seq>\n")
             .arg(firstGeneration ? QStringLiteral("ZUGFeRD") : QStringLiteral("Factur-X"), ns, prefix);
    x += property("DocumentFileName", "The name of the embedded XML document");
    x += property("DocumentType", "The type of the hybrid document in capital letters, e.g. INVOICE or ORDER");
    x += property("Version", "The actual version of the standard applying to the embedded XML document");
    x += property("ConformanceLevel", "The conformance level of the embedded XML document");
    x += QStringLiteral("</rdf:Seq></pdfaSchema:property></rdf:li></rdf:Bag></pdfaExtension:schemas></rdf:Description>\n");
    // The prefix is part of every element name: fx:Version, or zf:Version for the first
    // generation. The file name should equal that of the attachment, which pdfWithAttachment()
    // ensures by passing the same name to both.
    x += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:%1=\"%2\"><%1:DocumentType>INVOICE</%1:DocumentType>"
                        "<%1:DocumentFileName>%3</%1:DocumentFileName><%1:Version>%4</%1:Version>"
                        "<%1:ConformanceLevel>%5</%1:ConformanceLevel></rdf:Description>\n")
             .arg(prefix, ns, fileName.toHtmlEscaped(), version, level);
    x += QStringLiteral("</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
    return x.toUtf8();
}

// The PDF with `xml` attached as the associated file `name` (its data, of
// type text/xml), shaped as PDF/A-3b: XMP metadata that declares it and the
// e-invoice, an sRGB output intent, matching information dictionary.
// Written by qpdf with or without object streams (the file specification
// then sits in one).
inline QByteArray pdfWithAttachment(const QByteArray &xml, const std::string &name, bool objectStreams)
{
    // qpdf reads from these bytes without copying them. Declared before `pdf`, they outlive it; a
    // temporary here would leave it with a dangling pointer.
    const QByteArray base = plainPdf(QStringLiteral("Invoice"));
    QPDF pdf;
    pdf.processMemoryFile("base", base.constData(), size_t(base.size()));
    QPDFObjectHandle root = pdf.getRoot();

    QPDFEFStreamObjectHelper file = QPDFEFStreamObjectHelper::createEFStream(pdf, xml.toStdString());
    file.setSubtype("text/xml").setCreationDate(kPdfDate).setModDate(kPdfDate);
    QPDFFileSpecObjectHelper spec = QPDFFileSpecObjectHelper::createFileSpec(pdf, name, file);
    spec.setDescription("Invoice data");
    // Says how the file relates to the document; PDF/A-3 asks for this key on embedded files.
    spec.getObjectHandle().replaceKey("/AFRelationship", QPDFObjectHandle::newName("/Data"));
    // Lists the file by name among the document's attachments. The /AF entry below refers to the
    // same file specification, so both routes lead to one stream.
    QPDFEmbeddedFileDocumentHelper(pdf).replaceEmbeddedFile(name, spec);
    root.replaceKey("/AF", QPDFObjectHandle::newArray({spec.getObjectHandle()}));

    // Made from the attached XML itself, so level and generation in the metadata follow whatever
    // the caller attaches.
    QPDFObjectHandle metadata = pdf.newStream(pdfA3Metadata(xml, QString::fromStdString(name)).toStdString());
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);

    QPDFObjectHandle profile = pdf.newStream(srgbProfile().toStdString());
    // The number of colour components, three for RGB; it has to suit the profile.
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::parse("<< /Type /OutputIntent /S /GTS_PDFA1 "
                                                      "/OutputConditionIdentifier (sRGB IEC61966-2.1) "
                                                      "/RegistryName (http://www.color.org) /Info (sRGB IEC61966-2.1) >>");
    // Set after parsing, because the profile is an object of this document and not text that could
    // be parsed.
    intent.replaceKey("/DestOutputProfile", profile);
    root.replaceKey("/OutputIntents", QPDFObjectHandle::newArray({pdf.makeIndirectObject(intent)}));

    // Takes the place of the dictionary QPdfWriter made, whose own producer and current date would
    // contradict the XMP metadata.
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Producer", QPDFObjectHandle::newString(kProducer));
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(kPdfDate));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(kPdfDate));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));

    QPDFWriter writer(pdf);
    // The target has to be chosen before write(), and the buffer exists only after it.
    writer.setOutputMemory();
    // A lower bound, not a fixed version; PDF/A-3 builds on PDF 1.7.
    writer.setMinimumPDFVersion("1.7");
    // Generating puts eligible objects, such as dictionaries, into compressed streams, where a
    // plain search of the bytes does not find them; disabling leaves each as an object of its own.
    writer.setObjectStreamMode(objectStreams ? qpdf_o_generate : qpdf_o_disable);
    writer.setCompressStreams(true);
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    // Copies the bytes, so the result does not depend on qpdf's buffer.
    return QByteArray(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));
}

// A file to embed with pdfWrittenByHand().
struct HandAttachment
{
    // Written between parentheses without escaping, so it has to be plain ASCII without
    // backslashes or unbalanced parentheses.
    std::string name;
    QByteArray data;
    std::string relationship; // "Data", "Alternative", ...; empty: not in /AF
};

// A one-page PDF whose objects are written in the order given, the way
// some producers write them and qpdf never does: every embedded file
// stored unfiltered with its /Length in an object of its own, and each file
// associated through the catalog's /AF where it has a relationship. An
// embedded PDF's own "n 0 obj" and "endstream" therefore stand in the file
// as they are.
inline QByteArray pdfWrittenByHand(const QList<HandAttachment> &attachments)
{
    QList<QByteArray> objects; // object n is objects[n - 1]
    // Hands out the next object number and an empty place for its bytes. Objects can thus refer to
    // each other before they are written; every reserved place has to be filled before the output
    // loop.
    const auto reserve = [&] {
        objects.append(QByteArray());
        return int(objects.size());
    };
    // The declarations run from left to right, so these are objects 1 to 4, and the first
    // attachment gets 5, 6 and 7, the second 8, 9 and 10.
    const int catalog = reserve(), pages = reserve(), page = reserve(), content = reserve();
    const QByteArray text = "BT /F1 12 Tf 72 720 Td (Invoice) Tj ET";
    objects[pages - 1] = QStringLiteral("<< /Type /Pages /Kids [%1 0 R] /Count 1 >>").arg(page).toLatin1();
    objects[page - 1] = QStringLiteral("<< /Type /Page /Parent %1 0 R /MediaBox [0 0 612 792] /Contents %2 0 R "
                                       "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>")
                            .arg(pages)
                            .arg(content)
                            .toLatin1();
    // The length counts the text alone, here 38 bytes, not the line breaks around it.
    objects[content - 1] = "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
    QByteArray associated;
    std::map<std::string, int> named; // a name tree lists its names sorted
    for (const HandAttachment &attachment : attachments) {
        const int file = reserve(), length = reserve(), spec = reserve();
        // The length is a reference to the next object, so a reader has to resolve it to know
        // where the data ends. Searching for "endstream" instead would stop early inside an
        // embedded PDF.
        objects[file - 1] = "<< /Type /EmbeddedFile /Length " + QByteArray::number(length) + " 0 R >>\nstream\n"
                            + attachment.data + "\nendstream";
        objects[length - 1] = QByteArray::number(attachment.data.size());
        QByteArray dictionary = "<< /Type /Filespec /F (" + QByteArray::fromStdString(attachment.name) + ") /UF ("
                                + QByteArray::fromStdString(attachment.name) + ") /EF << /F "
                                + QByteArray::number(file) + " 0 R >>";
        // Without a relationship the file is still listed in the name tree, but has no
        // /AFRelationship and is missing from /AF.
        if (!attachment.relationship.empty()) {
            dictionary += " /AFRelationship /" + QByteArray::fromStdString(attachment.relationship);
            associated += QByteArray::number(spec) + " 0 R ";
        }
        objects[spec - 1] = dictionary + " >>";
        // If two attachments share a name, the later one takes the entry in the tree; the earlier
        // one's objects are still written, and its /AF reference stays.
        named[attachment.name] = spec;
    }
    QByteArray names;
    for (const auto &[name, spec] : named)
        names += "(" + QByteArray::fromStdString(name) + ") " + QByteArray::number(spec) + " 0 R ";
    // The catalog comes last because it needs the finished lists. The two texts go in with a
    // single arg() call, so a "%3" inside a file name is not taken for a placeholder. With no
    // associated files /AF is an empty array.
    objects[catalog - 1] = QStringLiteral("<< /Type /Catalog /Pages %1 0 R /Names << /EmbeddedFiles << /Names [%2] >> >> "
                                          "/AF [%3] >>")
                               .arg(pages)
                               .arg(QString::fromLatin1(names), QString::fromLatin1(associated))
                               .toLatin1();
    // The second line is a comment of bytes above 127, the customary sign that the file is binary.
    // Both lines take 15 bytes, so object 1 starts at offset 15.
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so that it points to the first digit of "n 0 obj".
        // Anything put in front of the header later would shift all offsets.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // The table also counts object 0, the head of the free list, so seven objects give "0 8" here
    // and /Size 8 in the trailer.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry has to be exactly 20 bytes, the space before the line break included, because
    // readers compute an entry's place from its number. Offset 15 becomes "0000000015 00000 n ".
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the offset of the word "xref", noted before the table was written; readers
    // start from it at the end of the file.
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " + QByteArray::number(catalog)
           + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace kelvara::test
