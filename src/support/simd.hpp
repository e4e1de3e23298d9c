// What the vector code of the scanner and the writers may use here: SSE2
// (every x86-64 processor has it), and whether a short text may be read
// sixteen bytes at a time past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(QUARVEL_NO_SIMD)
#include <emmintrin.h>
#define QUARVEL_SSE2 1
#endif

// A short text is read sixteen bytes at a time, past its end when those bytes
// lie in the same page (so the read cannot fault). The sanitizers would
// report the bytes past the end: their builds take the byte-wise way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARVEL_NO_OVERREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUARVEL_NO_OVERREAD 1
#endif
#endif

namespace quarvel {

// Whether the sixteen bytes from p lie in p's page, so reading them cannot
// fault even where the text is shorter.
inline bool sixteen_in_page(const void* p) {
    constexpr std::uintptr_t kPage = 4096;
    return (reinterpret_cast<std::uintptr_t>(p) & (kPage - 1)) <= kPage - 16;
}

#if defined(QUARVEL_SSE2) && !defined(QUARVEL_NO_OVERREAD)
// A text of 1 to 16 bytes at p in one read: the sixteen bytes there into v,
// when the read stays in p's page. A test's movemask counts for the text's
// own bytes only under short_text_bits(n). An empty text may have no
// readable byte at all (a null pointer, or one just past a block's end).
inline bool load_short_text(const void* p, std::size_t n, __m128i& v) {
    if (n == 0 || n > 16 || !sixteen_in_page(p)) return false;
    v = _mm_loadu_si128(static_cast<const __m128i*>(p));
    return true;
}
inline unsigned short_text_bits(std::size_t n) {
    return (1U << n) - 1;
}
#endif

}  // namespace quarvel
