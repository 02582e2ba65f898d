#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

class BaseSchema;
class ContactSchema;
class Context;

// What the popover of a contact, category or tag node writes. Each change
// runs in the record's context with a save (mxPerformAndWaitAndSave(), which
// logs its own failures); a record without a context changes nothing. The
// functions that clean a value answer what is stored, empty for none.
namespace TreeItemEdits {

void setTitle(BaseSchema &record, const QString &typed);  // as typed
void setNotes(BaseSchema &record, const QString &typed);  // as typed
// Without white space, upper case.
QString setIBAN(ContactSchema &contact, const QString &typed);
QString setVatId(ContactSchema &contact, const QString &typed);
// Trimmed; none when that is empty.
QString setAccountHolder(ContactSchema &contact, const QString &typed);
// A category uid, the none marker, or the empty text for automatic (stored
// as none).
void setDefaultCategory(ContactSchema &contact, const QString &value);
void toggleArchived(BaseSchema &record);
void markDeleted(BaseSchema &record);

// The default document kind the contact's controls show: whether it has one,
// and the segment (0 debit, 1 credit, 2 document): debit for none or the
// expense kind, document for the document kind, credit for any other.
bool hasDefaultDoctype(const ContactSchema &contact);
int doctypeSegment(const ContactSchema &contact);
// Written onto the record without a save of its own: the segment's kind, or
// none; switching on means the expense kind.
void setDoctypeSegment(ContactSchema &contact, int segment);
void setHasDefaultDoctype(ContactSchema &contact, bool on);

// The categories a contact can default to: the active ones by title.
struct CategoryChoice
{
    QString uid;
    QString title;
};
QList<CategoryChoice> categoryChoices(Context &moc);

} // namespace TreeItemEdits
} // namespace kelvara
