#pragma once

#include <QString>
#include <QStringList>

namespace kelvara {

// The check of a SEPA credit-transfer file against the pain.001.001.03
// schema the program carries (":/sepa/pain.001.001.03.xsd", ISO 20022's
// published message schema), with libxml2: the file a bank validates
// against the same schema is checked before it is saved.
//
// The schema is read once, on first use; each check has a validation
// context of its own, so checks may run on any thread at once.

// The schema's complaints about the XML text, in document order; empty when
// the file is valid. A text that is no well-formed XML, and a schema that
// cannot be read, give one complaint each.
QStringList sepaSchemaErrors(const QString &xml);

} // namespace kelvara
