#pragma once

// The frame numbers first to last, both included, for a range-based for.
// The position runs in 64 bits, so a last frame of 4294967295 ends the loop
// like any other; a 32-bit `frame <= last` would wrap to 0 and go on.

#include <cstdint>

class FrameRange {
public:
    class Iterator {
    public:
        explicit Iterator(std::uint64_t at) : m_at(at) {}
        std::uint32_t operator*() const { return static_cast<std::uint32_t>(m_at); }
        Iterator& operator++() {
            ++m_at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        std::uint64_t m_at;
    };

    // Empty when last is below first.
    FrameRange(std::uint32_t first, std::uint32_t last) : m_first(first), m_end(last < first ? first : last + 1ull) {}
    Iterator begin() const { return Iterator(m_first); }
    Iterator end() const { return Iterator(m_end); }

private:
    std::uint64_t m_first;
    std::uint64_t m_end;
};
