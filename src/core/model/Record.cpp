/*
 * Keeps one record's attribute values in a vector indexed by the entity's attribute positions,
 * with a flag byte beside each value, all guarded by the owning context's mutex. setValue() and
 * setPrimitiveValue() normalize the new value and meet in writeLocked(), which updates flags,
 * value and context as one locked step. The state queries answer from those flags and the inserted
 * and deleted marks. Functions whose names end in Locked take no lock themselves, so their caller
 * must hold the mutex.
 */
#include "core/model/Record.h"

#include "core/model/ComputedKeys.h"

#include "core/model/Context.h"
#include "core/foundation/types/ValueEquality.h"

namespace kelvara {

// Parentheses matter for the two vectors: braces would be read as a list of elements, not as a
// size. Each value starts as an invalid QVariant, which means absent.
Record::Record(const EntityDescription &entity, Context *context, ObjectID id)
    : m_entity(&entity), m_context(context), m_id(id), m_values(entity.attributeCount()),
      m_flags(entity.attributeCount(), 0)
{
}

Record::~Record() = default;

std::optional<ObjectID> Record::mxObjectID() const
{
    std::lock_guard locker(m_context->m_mutex);
    return m_permanent ? std::optional<ObjectID>(m_id) : std::nullopt;
}

QVariant Record::valueForKey(const QString &key) const
{
    // A stored attribute wins over a computed key of the same name.
    const int index = m_entity->indexOf(key);
    if (index >= 0)
        return value(index);
    const ComputedKeys::Getter *computed = ComputedKeys::getter(*m_entity, key);
    return computed ? (*computed)(*this) : QVariant();
}

QVariant Record::value(int index) const
{
    std::lock_guard locker(m_context->m_mutex);
    return m_values.at(index);
}

void Record::prefetchValues() const
{
    constexpr size_t kLine = 64;
    std::lock_guard locker(m_context->m_mutex);
    const char *begin = reinterpret_cast<const char *>(m_values.data());
    const char *end = begin + m_values.size() * sizeof(QVariant);
    for (const char *line = begin; line < end; line += kLine)
        __builtin_prefetch(line);
}

void Record::readStored(int index, void (*read)(const QVariant &, void *), void *into) const
{
    // The callback runs with the mutex held and gets a reference into m_values, which it must not
    // keep after returning, as a later write replaces the value.
    std::lock_guard locker(m_context->m_mutex);
    read(m_values.at(index), into);
}

bool Record::setValue(int index, const QVariant &newValue)
{
    std::lock_guard locker(m_context->m_mutex);
    QVariant normalized = normalizedValue(m_entity->attributes().at(index).kind, newValue);
    // Compared after conversion, so the text "5" written to an integer attribute holding 5 changes
    // nothing.
    if (mxIsEqualAny(m_values.at(index), normalized))
        return false;
    writeLocked(index, std::move(normalized), true);
    return true;
}

void Record::setPrimitiveValue(int index, const QVariant &newValue)
{
    std::lock_guard locker(m_context->m_mutex);
    writeLocked(index, normalizedValue(m_entity->attributes().at(index).kind, newValue), false);
}

void Record::writeLocked(int index, QVariant newValue, bool notify)
{
    if (notify) {
        // Only the first notifying write keeps the old value: A to B to C before the next event
        // leaves A here. It must be copied before m_values is overwritten below.
        if (!m_eventOldValues.contains(index))
            m_eventOldValues.insert(index, m_values[index]);
        m_flags[index] |= changedFlag | notifiedFlag;
    } else {
        m_flags[index] |= changedFlag;
    }
    m_values[index] = std::move(newValue);
    m_context->noteChangeLocked(this, notify, index);
    assertInvariantsLocked();
}

void Record::assertInvariantsLocked() const
{
#ifndef NDEBUG
    Q_ASSERT_X(m_values.size() == size_t(m_entity->attributeCount()) && m_flags.size() == m_values.size(),
               "Record", "invariant 1: one value per attribute");
    // Checked in one direction only: an old value needs its flag, but a flag without an old value
    // passes.
    for (auto old = m_eventOldValues.cbegin(); old != m_eventOldValues.cend(); ++old)
        Q_ASSERT_X(m_flags[old.key()] & notifiedFlag, "Record", "invariant 3: previous values of notifying writes only");
#endif
}

void Record::clearSavedStateLocked()
{
    // This drops notifiedFlag too, while m_eventOldValues is left alone; entries still in it could
    // fail the invariant 3 check at the next write.
    std::fill(m_flags.begin(), m_flags.end(), quint8(0));
    m_inserted = false;
    if (m_deleted) {
        m_deleted = false;
        m_gone = true;
    }
}

bool Record::isInserted() const
{
    std::lock_guard locker(m_context->m_mutex);
    return m_inserted && !m_gone;
}

bool Record::isUpdated() const
{
    std::lock_guard locker(m_context->m_mutex);
    // Looks at the flag, not at the values: an attribute set from A to B and back to A still
    // counts.
    return std::any_of(m_flags.begin(), m_flags.end(), [](quint8 flags) { return flags & changedFlag; });
}

bool Record::isDeleted() const
{
    std::lock_guard locker(m_context->m_mutex);
    return m_deleted;
}

bool Record::hasChanges() const
{
    std::lock_guard locker(m_context->m_mutex);
    return m_inserted || m_deleted
        || std::any_of(m_flags.begin(), m_flags.end(), [](quint8 flags) { return flags & changedFlag; });
}

QVariantMap Record::changedValues() const
{
    std::lock_guard locker(m_context->m_mutex);
    QVariantMap values;
    for (const AttributeDescription &attribute : m_entity->attributes()) {
        if (m_flags[attribute.index] & changedFlag)
            values.insert(attribute.name, m_values[attribute.index]);
    }
    return values;
}

QVariantMap Record::dictionaryWithValues() const
{
    std::lock_guard locker(m_context->m_mutex);
    QVariantMap values;
    for (const AttributeDescription &attribute : m_entity->attributes()) {
        if (m_values[attribute.index].isValid())
            values.insert(attribute.name, m_values[attribute.index]);
    }
    return values;
}

} // namespace kelvara
