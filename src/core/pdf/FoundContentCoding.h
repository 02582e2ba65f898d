#pragma once

// The conversion between found content (FoundContent.h) and the dynamic
// values (QVariant trees) that the project's JSON reader gives and its
// writers take. FoundContent.cpp turns these into bytes and logs.

#include "core/pdf/FoundContent.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace kelvara {

// Where in a found-content tree the coder is, for error texts such as
// "pages[1].items[0].cf". Kept as (key, index) pairs, so walking a large
// document costs no text until something fails.
class FoundContentPath
{
public:
    void push(const char *key) { m_steps.push_back({key, -1}); }
    void pushIndex(qsizetype index) { m_steps.push_back({nullptr, index}); }
    void pop() { m_steps.pop_back(); }
    QString text() const;

private:
    struct Step
    {
        const char *key;
        qsizetype index;
    };
    std::vector<Step> m_steps;
};

// Found content as JSON-ready values: a QVariantMap per object without its
// absent fields, a QVariantList per list, QString texts, double numbers and
// bool flags. A number that is not finite stops the encoding: nothing is
// returned and error() says where.
//
// One encoder per encoding; not shared between threads.
class FoundContentEncoder
{
public:
    std::optional<QVariantMap> document(const SmartFoundDocument &document);
    std::optional<QVariantMap> page(const SmartFoundPage &page);

    const QString &error() const { return m_error; }

private:
    bool encodePage(const SmartFoundPage &page, QVariantMap &out);
    bool encodeItem(const SmartFoundItem &item, QVariantMap &out);
    bool encodeBox(const SmartFoundBox &box, QVariantMap &out);
    bool encodeSize(const SmartFoundSize &size, QVariantMap &out);
    bool encodeFont(const SmartFoundFont &font, QVariantMap &out);

    bool putNumber(QVariantMap &out, const char *key, const std::optional<double> &number);
    template<typename T, typename Encode>
    bool putObject(QVariantMap &out, const char *key, const std::optional<T> &value, Encode encode);
    template<typename T, typename Encode>
    bool putList(QVariantMap &out, const char *key, const std::optional<QList<T>> &values, Encode encode);

    FoundContentPath m_path;
    QString m_error;
};

// Found content read from the values of a strict JSON reading: every field
// checked against its declared JSON type, null and missing keys absent,
// undeclared keys ignored. The first value of a wrong type (or a number a
// double cannot hold) stops the decoding: nothing is returned and error()
// says where.
//
// One decoder per decoding; not shared between threads.
class FoundContentDecoder
{
public:
    std::optional<SmartFoundDocument> document(const QVariant &root);
    std::optional<SmartFoundPage> page(const QVariant &root);

    const QString &error() const { return m_error; }

private:
    bool decodeDocument(const QVariantMap &map, SmartFoundDocument &out);
    bool decodePage(const QVariantMap &map, SmartFoundPage &out);
    bool decodeItem(const QVariantMap &map, SmartFoundItem &out);
    bool decodeBox(const QVariantMap &map, SmartFoundBox &out);
    bool decodeSize(const QVariantMap &map, SmartFoundSize &out);
    bool decodeFont(const QVariantMap &map, SmartFoundFont &out);

    bool takeText(const QVariantMap &map, const char *key, std::optional<QString> &out);
    bool takeNumber(const QVariantMap &map, const char *key, std::optional<double> &out);
    bool takeFlag(const QVariantMap &map, const char *key, std::optional<bool> &out);
    template<typename T, typename Decode>
    bool takeObject(const QVariantMap &map, const char *key, std::optional<T> &out, Decode decode);
    template<typename T, typename Decode>
    bool takeList(const QVariantMap &map, const char *key, std::optional<QList<T>> &out, Decode decode);

    // The object at the current place; false (and the error) for any other
    // kind of value.
    bool asObject(const QVariant &value, QVariantMap &out);
    bool mismatch(const char *expected, const QVariant &found);

    FoundContentPath m_path;
    QString m_error;
};

} // namespace kelvara
