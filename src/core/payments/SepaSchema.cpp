/*
 * Validates XML text with libxml2 and hands back the complaints as a list of strings. The schema
 * is parsed on the first call and shared by later ones, while the document, the validation context
 * and the list belong to one call. A failure before validation also yields an entry, so a caller
 * can read an empty list as valid.
 */
#include "core/payments/SepaSchema.h"

#include "core/foundation/logging/MxLogger.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <memory>

namespace kelvara {
namespace {

using SchemaPointer = std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>;

// Installed in place of libxml2's default reporting, which writes to stderr; a failed parse is
// logged as one line instead.
void ignoreError(void *, xmlErrorPtr) {}

// `list` is the QStringList given at registration. The messages end in a line break, hence the
// trimming.
void collectError(void *list, xmlErrorPtr error)
{
    if (error && error->message)
        static_cast<QStringList *>(list)->append(QString::fromUtf8(error->message).trimmed());
}

// The parsed schema, or null when the resource cannot be read or parsed.
xmlSchema *schema()
{
    // Initialising a static local runs once even when threads arrive together. A failure is kept
    // too: the null stays until the program ends, with no second attempt.
    static const SchemaPointer parsed = [] {
        xmlInitParser();
        QFile file(QStringLiteral(":/sepa/pain.001.001.03.xsd"));
        if (!file.open(QIODevice::ReadOnly)) {
            log.error(QStringLiteral("The SEPA schema cannot be read"));
            return SchemaPointer(nullptr, xmlSchemaFree);
        }
        const QByteArray bytes = file.readAll();
        // The context keeps a pointer to the bytes, not a copy, so `bytes` must live until
        // xmlSchemaParse() returns.
        std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
            xmlSchemaNewMemParserCtxt(bytes.constData(), int(bytes.size())), xmlSchemaFreeParserCtxt);
        if (!parser)
            return SchemaPointer(nullptr, xmlSchemaFree);
        xmlSchemaSetParserStructuredErrors(parser.get(), ignoreError, nullptr);
        SchemaPointer result(xmlSchemaParse(parser.get()), xmlSchemaFree);
        if (!result)
            log.error(QStringLiteral("The SEPA schema cannot be parsed"));
        return result;
    }();
    return parsed.get();
}

} // namespace

QStringList sepaSchemaErrors(const QString &xml)
{
    xmlSchema *checked = schema();
    if (!checked)
        return {QStringLiteral("The schema of SEPA files cannot be read")};
    const QByteArray bytes = xml.toUtf8();
    // The encoding named here overrides one declared in the text, which matches the conversion by
    // toUtf8(). XML_PARSE_NONET forbids network access while parsing.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(bytes.constData(), int(bytes.size()), "sepa.xml", "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!document)
        return {QStringLiteral("The file is no well-formed XML")};
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> validator(xmlSchemaNewValidCtxt(checked),
                                                                                       xmlSchemaFreeValidCtxt);
    if (!validator)
        return {QStringLiteral("The schema of SEPA files cannot be used")};
    QStringList errors;
    xmlSchemaSetValidStructuredErrors(validator.get(), collectError, &errors);
    // An internal failure returns a negative value and may report nothing; the general message
    // keeps it from passing as valid.
    if (xmlSchemaValidateDoc(validator.get(), document.get()) != 0 && errors.isEmpty())
        errors.append(QStringLiteral("The file does not follow the schema"));
    return errors;
}

} // namespace kelvara
