#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace kelvara {

// Small operations on lists, sets and variant maps: bounds-checked access,
// slicing and popping with positions counted from the end, map, filter and
// find with callables, and map merging and counting.
//
// pop() and incrementCounterForKey() change their argument; every other
// function returns a new container. Qt's containers are values, so a copy is
// already deep and mutable; no deep-copy helper is needed. Safe on any thread
// for containers the caller does not share.

// The element at `index`, or nullopt when the index is negative or not below
// the count.
template<typename T>
std::optional<T> at(const QList<T> &list, qsizetype index)
{
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

// The elements from `start` up to, not including, `end`, with the positions
// of sliceFrom(QString) in StringHelpers.h: negative counts from the end, an
// end of 0 means the whole count. From 1 to 0 gives all but the first.
template<typename T>
QList<T> sliceFrom(const QList<T> &list, qsizetype start, qsizetype end)
{
    const qsizetype n = list.size();
    if (start < 0)
        start = qMax<qsizetype>(0, start + n);
    if (end <= 0)
        end += n;
    end = qMin(end, n);
    if (start >= end || start >= n)
        return {};
    return list.mid(start, end - start);
}

// The elements sorted with their own operator<.
template<typename T>
QList<T> sorted(QList<T> list)
{
    std::stable_sort(list.begin(), list.end());
    return list;
}

// The elements sorted with a less-than callable; equal elements keep their
// order.
template<typename T, typename Less>
QList<T> mvSorted(QList<T> list, Less less)
{
    std::stable_sort(list.begin(), list.end(), less);
    return list;
}

template<typename T, typename Less>
QList<T> mvSorted(const QSet<T> &set, Less less)
{
    return mvSorted(QList<T>(set.cbegin(), set.cend()), less);
}

// The callable's results in order; it returns std::optional<U>, and elements
// for which it gives nullopt are left out.
template<typename T, typename F>
auto mvMap(const QList<T> &list, F transform)
{
    using U = typename std::invoke_result_t<F, const T &>::value_type;
    QList<U> results;
    results.reserve(list.size());
    for (const T &element : list) {
        if (std::optional<U> result = transform(element))
            results.append(std::move(*result));
    }
    return results;
}

template<typename T, typename F>
auto mvMap(const QSet<T> &set, F transform)
{
    using U = typename std::invoke_result_t<F, const T &>::value_type;
    QSet<U> results;
    for (const T &element : set) {
        if (std::optional<U> result = transform(element))
            results.insert(std::move(*result));
    }
    return results;
}

// The elements for which the predicate is true, in order.
template<typename T, typename Predicate>
QList<T> mvFilter(const QList<T> &list, Predicate keep)
{
    QList<T> results;
    std::copy_if(list.cbegin(), list.cend(), std::back_inserter(results), keep);
    return results;
}

template<typename T, typename Predicate>
QSet<T> mvFilter(const QSet<T> &set, Predicate keep)
{
    QSet<T> results;
    for (const T &element : set) {
        if (keep(element))
            results.insert(element);
    }
    return results;
}

// The first element for which the predicate is true (for a set: first in its
// iteration order), or nullopt.
template<typename Container, typename Predicate>
auto mvAny(const Container &elements, Predicate match) -> std::optional<typename Container::value_type>
{
    const auto it = std::find_if(elements.cbegin(), elements.cend(), match);
    if (it == elements.cend())
        return std::nullopt;
    return *it;
}

// The elements as a set.
template<typename T>
QSet<T> set(const QList<T> &list)
{
    return QSet<T>(list.cbegin(), list.cend());
}

// The smallest and the largest element by operator<; nullopt when empty.
template<typename T>
std::optional<T> minValue(const QList<T> &list)
{
    if (list.isEmpty())
        return std::nullopt;
    return *std::min_element(list.cbegin(), list.cend());
}

template<typename T>
std::optional<T> maxValue(const QList<T> &list)
{
    if (list.isEmpty())
        return std::nullopt;
    return *std::max_element(list.cbegin(), list.cend());
}

// Removes and returns the element at `index`; a negative index counts from
// the end (-1 is the last). Nullopt, and nothing removed, when the index lies
// outside the list.
template<typename T>
std::optional<T> pop(QList<T> &list, qsizetype index)
{
    if (index < 0)
        index += list.size();
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.takeAt(index);
}

template<typename T>
std::optional<T> popFirst(QList<T> &list)
{
    return pop(list, 0);
}

template<typename T>
std::optional<T> popLast(QList<T> &list)
{
    return pop(list, -1);
}

// The receiver's entries, then the other map's added; the other's value wins
// for a key in both.
QVariantMap mergeDict(const QVariantMap &map, const QVariantMap &other);
QVariantMap dictionaryByAddingEntriesFromDictionary(const QVariantMap &map, const QVariantMap &other);

// The map without the entries whose value is the null value
// (QVariant::fromValue(nullptr)); values that are maps are stripped the same
// way, all other values (lists included) are taken over unchanged.
QVariantMap copyWithNullsStripped(const QVariantMap &map);

// Reads the key's value as an integer (a number's integer part, a text's
// leading integer as in "12 pages", 0 for anything else or a missing key),
// stores that plus one as a number and returns it.
qint64 incrementCounterForKey(QVariantMap &map, const QString &key);

} // namespace kelvara
