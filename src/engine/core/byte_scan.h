#pragma once

// Scans of a text for a few bytes at once. They run over every page of a run, so on x86-64 they
// look at sixteen bytes at a time with the SSE2 that every such processor has; elsewhere, and for
// the tail, one byte at a time.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <string_view>

namespace byte_scan_detail {

#if defined(__SSE2__)
template<char... Wanted> __m128i hits_at(const char *block)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    return (_mm_cmpeq_epi8(bytes, _mm_set1_epi8(Wanted)) | ...);
}
#endif

template<char... Wanted> bool is_wanted(char byte)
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

// How many of the text's bytes are one of the wanted ones.
template<char... Wanted> size_t count_bytes(std::string_view text)
{
    size_t count = 0;
    size_t i = 0;
#if defined(__SSE2__)
    // A hit subtracts one from its byte lane, so a lane holds 255 rounds before the lanes are
    // added up; popcount would be a library call without a newer instruction set.
    while (i + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= text.size(); ++round, i += 16)
            lanes = _mm_sub_epi8(lanes, byte_scan_detail::hits_at<Wanted...>(text.data() + i));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += size_t(_mm_cvtsi128_si64(sums))
            + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < text.size(); ++i)
        count += size_t(byte_scan_detail::is_wanted<Wanted...>(text[i]));
    return count;
}
