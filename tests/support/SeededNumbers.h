#pragma once

// Numbers that look random but come in the same order on every run, for
// tests that compare two ways of computing over many values.

#include <cstdint>

namespace kelvara::test {

// xorshift64: fast, and the same sequence for the same seed everywhere.
class SeededNumbers
{
public:
    explicit SeededNumbers(std::uint64_t seed) : m_state(seed ? seed : 1) {}

    std::uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

private:
    std::uint64_t m_state;
};

} // namespace kelvara::test
