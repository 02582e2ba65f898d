/*
 * Tests the SEPA credit transfer files made by filling a template with one transfer. Most tests
 * take fixtureTransfer, change a field or two and pass it with fresh identifiers and the fixed
 * time kNow to sepaCreditTransferXml. A file that is made is parsed with libxml2, queried by XPath
 * and validated against the ISO schema; for one that is not made, the error code is compared. The
 * path of the schema is compiled in, and several tests leave out the validation when the file is
 * absent.
 */
#include "core/payments/SepaCreditTransfer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <gtest/gtest.h>

#include <memory>

namespace kelvara {
namespace {

// A payee whose name needs escaping, paid from an account without BIC.
SepaTransfer fixtureTransfer()
{
    SepaTransfer transfer;
    transfer.creditorName = QStringLiteral("Smith & \"Sons\" <Ltd>");
    // Both IBANs carry blanks, and this one small letters too, so the tests see whether the file
    // gets the normalised form.
    transfer.creditorIban = QStringLiteral("de89 3704 0044 0532 0130 00");
    transfer.debitorName = QStringLiteral("Anna O'Neil & Co");
    transfer.debitorIban = QStringLiteral("AT61 1904 3002 3457 3201");
    transfer.currency = QStringLiteral("EUR");
    transfer.reason = QStringLiteral("Invoice <17> & 18");
    transfer.gross = Decimal::fromString(u"1234567890123.45");
    return transfer;
}

// A fixed time makes the dates in the file predictable, and its one-digit month, day, hour, minute
// and second show whether zeros are padded.
const QDateTime kNow(QDate(2024, 3, 9), QTime(8, 5, 7));

QString filled(const QString &templateName, const SepaTransfer &transfer)
{
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // After a failure the empty string goes back to the test, where it does not parse as XML.
    const std::optional<QString> text = sepaTemplate(templateName);
    EXPECT_TRUE(text);
    const Result<QString> xml = sepaCreditTransferXml(text.value_or(QString()), transfer, freshSepaIdentifiers(), kNow);
    EXPECT_TRUE(xml.ok());
    return xml.ok() ? xml.value() : QString();
}

struct XmlDocument
{
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc{nullptr, xmlFreeDoc};

    explicit XmlDocument(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // The text must be well-formed, otherwise `doc` stays null. "sepa.xml" is just a name for
        // messages, and XML_PARSE_NONET keeps the parser off the network.
        doc.reset(xmlReadMemory(bytes.constData(), int(bytes.size()), "sepa.xml", nullptr, XML_PARSE_NONET));
    }
    // The texts of the elements at `path` (local names, any namespace).
    QStringList texts(const char *path) const
    {
        QStringList found;
        std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc.get()),
                                                                                  xmlXPathFreeContext);
        std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(path), context.get()), xmlXPathFreeObject);
        // An expression that fails, or one without a node set, gives an empty list.
        if (!result || !result->nodesetval)
            return found;
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            // The content comes with its entities resolved, for attributes as well as for
            // elements. It belongs to the caller and is freed with xmlFree after QString has
            // copied it.
            xmlChar *content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            found.append(QString::fromUtf8(reinterpret_cast<const char *>(content)));
            xmlFree(content);
        }
        return found;
    }
};

// The schema's errors for the document; empty when it is valid.
QStringList schemaErrors(const XmlDocument &document)
{
    // The callback below must be a plain C function pointer, so the lambda cannot capture a local
    // list and writes to this static one. It is cleared on each call, and two calls must not run
    // at the same time.
    static QStringList errors;
    errors.clear();
    const QByteArray path = QByteArrayLiteral(KELVARA_PAIN_001_001_03_XSD);
    // The order of these owners matters: they are destroyed in reverse, so the validator goes
    // before the schema it uses.
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
        xmlSchemaNewParserCtxt(path.constData()), xmlSchemaFreeParserCtxt);
    std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)> schema(xmlSchemaParse(parser.get()), xmlSchemaFree);
    // An unreadable schema is reported as an error, since an empty list would pass for a valid
    // document.
    if (!schema)
        return {QStringLiteral("the schema cannot be read")};
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> validator(
        xmlSchemaNewValidCtxt(schema.get()), xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(
        validator.get(),
        [](void *, xmlErrorPtr error) { errors.append(QString::fromUtf8(error->message).trimmed()); }, nullptr);
    xmlSchemaValidateDoc(validator.get(), document.doc.get());
    return errors;
}

bool schemaAtHand()
{
    return QFile::exists(QStringLiteral(KELVARA_PAIN_001_001_03_XSD));
}

TEST(SepaCreditTransfer, TheTemplateOfTheLibraryCurrency)
{
    EXPECT_EQ(sepaTemplateName(QStringLiteral("CHF")), QStringLiteral("SEPA-Template-CH"));
    EXPECT_EQ(sepaTemplateName(QStringLiteral("EUR")), QStringLiteral("SEPA-Template-EU"));
    // Any currency other than CHF is meant to fall back to the European template, as USD does
    // here.
    EXPECT_EQ(sepaTemplateName(QStringLiteral("USD")), QStringLiteral("SEPA-Template-EU"));
}

TEST(SepaCreditTransfer, TheFilledEuropeanFileIsValidAndCarriesEveryValue)
{
    const QString xml = filled(QStringLiteral("SEPA-Template-EU"), fixtureTransfer());
    // No value of the fixture contains two underscores, so a pair would point to a placeholder of
    // the template left unfilled.
    EXPECT_FALSE(xml.contains(QStringLiteral("__")));
    const XmlDocument document(xml);
    ASSERT_TRUE(document.doc);
    // This test insists on the schema, so a setup without it fails here, even though other tests
    // go on without validating.
    ASSERT_TRUE(schemaAtHand()) << "the pain.001.001.03 schema is missing: run scripts/bootstrap";
    EXPECT_EQ(schemaErrors(document), QStringList());

    // The paths compare local-name() because in XPath 1.0 a name without a prefix does not match
    // an element in a namespace, and texts registers no prefixes.
    const auto at = [&](const char *path) { return document.texts(path); };
    EXPECT_EQ(at("//*[local-name()='Cdtr']/*[local-name()='Nm']"), QStringList{QStringLiteral("Smith & \"Sons\" <Ltd>")});
    // The parsed name above would look the same with bare quotation marks, which XML allows in
    // text, so the escaping is checked in the raw file as well.
    EXPECT_TRUE(xml.contains(QStringLiteral("Smith &amp; &quot;Sons&quot; &lt;Ltd&gt;")));
    EXPECT_EQ(at("//*[local-name()='CdtrAcct']//*[local-name()='IBAN']"),
              QStringList{QStringLiteral("DE89370400440532013000")});
    EXPECT_EQ(at("//*[local-name()='DbtrAcct']//*[local-name()='IBAN']"),
              QStringList{QStringLiteral("AT611904300234573201")});
    // The fixture has no BIC for the debtor's bank, so the file has to state that it is not
    // provided.
    EXPECT_EQ(at("//*[local-name()='DbtrAgt']//*[local-name()='Othr']/*[local-name()='Id']"),
              QStringList{QStringLiteral("NOTPROVIDED")});
    EXPECT_EQ(at("//*[local-name()='InstdAmt']"), QStringList{QStringLiteral("1234567890123.45")});
    // The sum of the payments appears at two levels, for the file and for its payment block. With
    // one transfer both equal its amount.
    EXPECT_EQ(at("//*[local-name()='CtrlSum']"),
              (QStringList{QStringLiteral("1234567890123.45"), QStringLiteral("1234567890123.45")}));
    EXPECT_EQ(at("//*[local-name()='Ustrd']"), QStringList{QStringLiteral("Invoice <17> & 18")});
    EXPECT_EQ(at("//*[local-name()='ReqdExctnDt']"), QStringList{QStringLiteral("2024-03-09")});
    EXPECT_EQ(at("//*[local-name()='CreDtTm']"), QStringList{QStringLiteral("2024-03-09T08:05:07")});
    EXPECT_EQ(at("//*[local-name()='SvcLvl']/*[local-name()='Cd']"), QStringList{QStringLiteral("SEPA")});

    // Four different identifiers, and new ones in the next file.
    const QStringList ids = at("//*[local-name()='MsgId'] | //*[local-name()='PmtInfId'] | "
                               "//*[local-name()='InstrId'] | //*[local-name()='EndToEndId']");
    // The count comes first: the set below shows that the identifiers differ, but a missing one
    // should be reported as such.
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), 4);
    const XmlDocument next(filled(QStringLiteral("SEPA-Template-EU"), fixtureTransfer()));
    EXPECT_NE(next.texts("//*[local-name()='MsgId']"), document.texts("//*[local-name()='MsgId']"));
}

TEST(SepaCreditTransfer, TheSwissFileFollowsTheSwissRulesWithinTheIsoSchema)
{
    SepaTransfer transfer = fixtureTransfer();
    transfer.currency = QStringLiteral("CHF");
    transfer.creditorIban = QStringLiteral("CH93 0076 2011 6238 5295 7");
    transfer.debitorBic = QStringLiteral("UBSWCHZH80A");
    // With 90 letters the name exceeds the limit of 70, so the checks below see the cut.
    transfer.creditorName = QString(90, u'N');
    const QString xml = filled(QStringLiteral("SEPA-Template-CH"), transfer);
    EXPECT_TRUE(xml.contains(QStringLiteral("xmlns=\"http://www.six-interbank-clearing.com/de/pain.001.001.03.ch.02.xsd\"")));
    // The Swiss profile restricts the ISO schema: under its namespace the file
    // must be valid ISO.
    QString iso = xml;
    // The schema knows elements of its own namespace only, so the Swiss one is swapped in a copy.
    // The original `xml` stays as it was.
    iso.replace(QStringLiteral("http://www.six-interbank-clearing.com/de/pain.001.001.03.ch.02.xsd"),
                QStringLiteral("urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"));
    const XmlDocument document(iso);
    ASSERT_TRUE(document.doc);
    // Without the schema this test goes on, as the Swiss rules below do not depend on it.
    if (schemaAtHand()) {
        EXPECT_EQ(schemaErrors(document), QStringList());
    }

    // Swiss rules: identifiers of at most 35 characters from the Swiss set,
    // names of at most 70, an amount with at most two decimals, the debtor's
    // bank by BIC, and no SEPA service level on a CHF payment.
    const QRegularExpression swissId(QStringLiteral("^[A-Za-z0-9 .,:'+\\-/()?]{1,35}$"));
    for (const char *path : {"//*[local-name()='MsgId']", "//*[local-name()='PmtInfId']",
                             "//*[local-name()='InstrId']", "//*[local-name()='EndToEndId']"}) {
        SCOPED_TRACE(path);
        const QStringList found = document.texts(path);
        // An identifier must occur exactly once; first() on an empty list would not be valid
        // either.
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(swissId.match(found.first()).hasMatch()) << found.first().toStdString();
    }
    for (const QString &name : document.texts("//*[local-name()='Nm']"))
        EXPECT_LE(name.size(), 70);
    EXPECT_EQ(document.texts("//*[local-name()='Cdtr']/*[local-name()='Nm']"), QStringList{QString(70, u'N')});
    EXPECT_EQ(document.texts("//*[local-name()='InstdAmt']/@Ccy"), QStringList{QStringLiteral("CHF")});
    EXPECT_EQ(document.texts("//*[local-name()='DbtrAgt']//*[local-name()='BIC']"),
              QStringList{QStringLiteral("UBSWCHZH80A")});
    // The European file has the service level SEPA at this place, so this is a difference between
    // the two templates.
    EXPECT_TRUE(document.texts("//*[local-name()='SvcLvl']").isEmpty());
}

TEST(SepaCreditTransfer, AFileABankWouldRefuseIsNotMade)
{
    // The errors tell whose data is at fault: a blank name or bad IBAN of the debtor is a matter
    // of the setup, while the creditor's IBAN is reported as missing or invalid. A gross of zero
    // or less counts as a missing amount.
    const struct
    {
        const char *name;
        std::function<void(SepaTransfer &)> change;
        SepaError expected;
    } cases[] = {
        {"no debtor name", [](SepaTransfer &t) { t.debitorName = QStringLiteral(" "); }, SepaError::setupMissing},
        {"an invalid debtor IBAN", [](SepaTransfer &t) { t.debitorIban = QStringLiteral("AT00"); },
         SepaError::setupMissing},
        {"no creditor IBAN", [](SepaTransfer &t) { t.creditorIban.clear(); }, SepaError::ibanMissing},
        {"an invalid creditor IBAN", [](SepaTransfer &t) { t.creditorIban = QStringLiteral("DE89370400440532013001"); },
         SepaError::ibanInvalid},
        {"no gross", [](SepaTransfer &t) { t.gross.reset(); }, SepaError::amountMissing},
        {"a zero gross", [](SepaTransfer &t) { t.gross = Decimal(0); }, SepaError::amountMissing},
        {"a negative gross", [](SepaTransfer &t) { t.gross = Decimal(-5); }, SepaError::amountMissing},
    };
    const QString templateText = sepaTemplate(QStringLiteral("SEPA-Template-EU")).value_or(QString());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new valid transfer, so the single change is the cause of the
        // error.
        SepaTransfer transfer = fixtureTransfer();
        c.change(transfer);
        // The check before the export and the export itself must give the same reason, the latter
        // as the integer value of the enum.
        EXPECT_EQ(sepaTransferProblem(transfer), c.expected);
        const Result<QString> xml = sepaCreditTransferXml(templateText, transfer, freshSepaIdentifiers(), kNow);
        ASSERT_FALSE(xml.ok());
        EXPECT_EQ(xml.error().code, int(c.expected));
    }
}

TEST(SepaCreditTransfer, TheDebtorsBicIsWrittenInCapitalsWithoutBlanksOrRefused)
{
    // Blanks are removed and letters raised before the check. What remains must have 8 or 11
    // characters: " COBA DE FF " becomes COBADEFF and passes, COBADEFFXX with 10 does not. Digits
    // are fine in the last three, as in 80A, but not in the bank's code. A dash is refused here,
    // although the IBAN normaliser drops it.
    const struct {
        const char *typed;
        std::optional<QString> written; // nothing: refused
    } cases[] = {
        {"cobadeffxxx", QStringLiteral("COBADEFFXXX")},
        {" COBA DE FF ", QStringLiteral("COBADEFF")},
        {"coba de ff xxx", QStringLiteral("COBADEFFXXX")},
        {"UBSWCHZH80A", QStringLiteral("UBSWCHZH80A")},
        {"COBADEF", std::nullopt},      // 7 characters
        {"COBADEFFXX", std::nullopt},   // 10
        {"COBADEFFXXXX", std::nullopt}, // 12
        {"C0BADEFF", std::nullopt},     // a digit in the bank's code
        {"COBA-DE-FF", std::nullopt},
        {"COBADE1F", std::nullopt},     // a place that begins with 1
    };
    const QString templateText = sepaTemplate(QStringLiteral("SEPA-Template-EU")).value_or(QString());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        SepaTransfer transfer = fixtureTransfer();
        transfer.debitorBic = QString::fromLatin1(c.typed);
        const Result<QString> xml = sepaCreditTransferXml(templateText, transfer, freshSepaIdentifiers(), kNow);
        if (!c.written) {
            EXPECT_EQ(sepaTransferProblem(transfer), SepaError::bicInvalid);
            ASSERT_FALSE(xml.ok());
            EXPECT_EQ(xml.error().code, int(SepaError::bicInvalid));
            // A refused BIC leaves no XML to examine, and value() must not be called on the failed
            // result.
            continue;
        }
        EXPECT_EQ(sepaTransferProblem(transfer), std::nullopt);
        ASSERT_TRUE(xml.ok()) << xml.error().message.toStdString();
        const XmlDocument document(xml.value());
        EXPECT_EQ(document.texts("//*[local-name()='DbtrAgt']//*[local-name()='BIC']"), QStringList{*c.written});
        if (schemaAtHand()) {
            EXPECT_EQ(schemaErrors(document), QStringList());
        }
    }
}

TEST(SepaCreditTransfer, AFileTheSchemaRefusesIsNotMade)
{
    // These values are caught by the schema when the file is filled. The fixture's amount of 15
    // digits passes, while the last one here has 21 with its two decimals.
    const struct {
        const char *name;
        std::function<void(SepaTransfer &)> change;
    } cases[] = {
        {"a currency in small letters", [](SepaTransfer &t) { t.currency = QStringLiteral("eur"); }},
        {"a currency that is no code", [](SepaTransfer &t) { t.currency = QStringLiteral("EURO"); }},
        {"more digits than an amount holds", [](SepaTransfer &t) { t.gross = Decimal::fromString(u"1234567890123456789.50"); }},
    };
    // Both templates are tried, so neither can let such a file through.
    for (const QString &templateName : {QStringLiteral("SEPA-Template-EU"), QStringLiteral("SEPA-Template-CH")}) {
        const QString templateText = sepaTemplate(templateName).value_or(QString());
        for (const auto &c : cases) {
            SCOPED_TRACE(templateName.toStdString() + ": " + c.name);
            SepaTransfer transfer = fixtureTransfer();
            c.change(transfer);
            const Result<QString> xml = sepaCreditTransferXml(templateText, transfer, freshSepaIdentifiers(), kNow);
            ASSERT_FALSE(xml.ok());
            EXPECT_EQ(xml.error().code, int(SepaError::schemaInvalid));
            // The message must say something, because the code alone does not tell which value the
            // schema rejected.
            EXPECT_FALSE(xml.error().message.isEmpty());
        }
    }
}

TEST(SepaCreditTransfer, ReasonsAreCutToTheFormatAndMissingOnesMarked)
{
    const QString templateText = sepaTemplate(QStringLiteral("SEPA-Template-EU")).value_or(QString());
    SepaTransfer transfer = fixtureTransfer();
    // The reason has 144 characters, and the limit of 140 falls right behind the "&". The cut must
    // therefore come before the escaping: applied to "&amp;" it would leave a broken entity.
    transfer.reason = QString(139, u'r') + QStringLiteral("&tail");
    transfer.creditorName.reset();
    transfer.debitorBic = QStringLiteral("COBADEFFXXX");
    const XmlDocument cut(sepaCreditTransferXml(templateText, transfer, freshSepaIdentifiers(), kNow).value());
    EXPECT_EQ(cut.texts("//*[local-name()='Ustrd']"), QStringList{QString(139, u'r') + QStringLiteral("&")});
    // A missing creditor name is no reason to refuse the transfer, unlike a missing debtor name;
    // the file carries a marker instead.
    EXPECT_EQ(cut.texts("//*[local-name()='Cdtr']/*[local-name()='Nm']"), QStringList{QStringLiteral("NOTPROVIDED")});
    EXPECT_EQ(cut.texts("//*[local-name()='DbtrAgt']//*[local-name()='BIC']"),
              QStringList{QStringLiteral("COBADEFFXXX")});
    if (schemaAtHand()) {
        EXPECT_EQ(schemaErrors(cut), QStringList());
    }

    // The same holds for a missing reason, which is marked rather than left as an empty element.
    transfer.reason.reset();
    const XmlDocument none(sepaCreditTransferXml(templateText, transfer, freshSepaIdentifiers(), kNow).value());
    EXPECT_EQ(none.texts("//*[local-name()='Ustrd']"), QStringList{QStringLiteral("NOTPROVIDED")});
}

} // namespace
} // namespace kelvara
