// Included first in every file that clang compiles (see
// KelvaraDefaults.cmake): lets clang compile qpdf 11's JSON.hh in C++20.
//
// JSON.hh holds a std::vector<JSON> in a class nested in JSON, whose
// defaulted destructor clang defines while JSON is still incomplete; in
// C++20 the vector's destructor is constexpr, so clang instantiates it right
// there and fails. Declaring that one destructor as a specialization before
// JSON.hh, and defining it (as the library does) once JSON is complete,
// leaves nothing to instantiate early.
#pragma once

// <vector> comes first: it defines __GLIBCXX__, which nothing before this
// file has.
#if defined(__clang__) && __has_include(<qpdf/JSON.hh>)
#include <vector>
#endif

#if defined(__clang__) && defined(__GLIBCXX__) && __has_include(<qpdf/JSON.hh>)

class JSON;

template<>
constexpr std::vector<JSON>::~vector() noexcept;

#include <qpdf/JSON.hh>

template<>
constexpr std::vector<JSON>::~vector() noexcept
{
    std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, this->_M_get_Tp_allocator());
}

#endif
