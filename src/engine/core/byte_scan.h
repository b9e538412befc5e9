#pragma once

// Scans of a text for a few bytes at once. They run over every page of a run, so on x86-64 they
// look at sixteen bytes at a time with the SSE2 that every such processor has; elsewhere, and for
// the tail, one byte at a time.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <string_view>

// A set of bytes to count, for count_each().
template<char... Wanted> struct ByteSet
{
};

namespace byte_scan_detail {

#if defined(__SSE2__)
template<char... Wanted> __m128i hits_at(const char *block, ByteSet<Wanted...> = {})
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    return (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)) | ...);
}

// What the byte lanes of a counter hold together.
inline size_t lane_total(__m128i lanes)
{
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return size_t(_mm_cvtsi128_si64(sums))
        + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
#endif

template<char... Wanted> bool is_wanted(char byte, ByteSet<Wanted...> = {})
{
    return ((byte == Wanted) || ...);
}

} // namespace byte_scan_detail

// Where the first of the wanted bytes stands, or npos.
template<char... Wanted> size_t find_first_of_bytes(std::string_view text)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const int mask = _mm_movemask_epi8(byte_scan_detail::hits_at<Wanted...>(text.data() + i));
        if (mask != 0)
            return i + size_t(std::countr_zero(unsigned(mask)));
    }
#endif
    for (; i < text.size(); ++i) {
        if (byte_scan_detail::is_wanted<Wanted...>(text[i]))
            return i;
    }
    return text.npos;
}

// How many of the text's bytes are in each of the sets, in one pass: a page counted for two
// sets costs one read of it from memory, which costs more than the comparing.
template<typename... Sets>
std::array<size_t, sizeof...(Sets)> count_each(std::string_view text, Sets... sets)
{
    std::array<size_t, sizeof...(Sets)> counts {};
    size_t i = 0;
#if defined(__SSE2__)
    // A hit subtracts one from its byte lane, so a lane holds 255 rounds before the lanes are
    // added up; popcount would be a library call without a newer instruction set.
    while (i + 16 <= text.size()) {
        __m128i lanes[sizeof...(Sets)] {};
        for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16) {
            size_t set = 0;
            ((lanes[set]
              = _mm_sub_epi8(lanes[set], byte_scan_detail::hits_at(text.data() + i, sets)),
              ++set),
             ...);
        }
        for (size_t set = 0; set < counts.size(); ++set)
            counts[set] += byte_scan_detail::lane_total(lanes[set]);
    }
#endif
    for (; i < text.size(); ++i) {
        size_t set = 0;
        ((counts[set++] += size_t(byte_scan_detail::is_wanted(text[i], sets))), ...);
    }
    return counts;
}

// How many of the text's bytes are one of the wanted ones.
template<char... Wanted> size_t count_bytes(std::string_view text)
{
    return count_each(text, ByteSet<Wanted...> {})[0];
}
