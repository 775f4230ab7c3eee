#include "conversion/plain_field.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t word_bits = 64;
static_assert(plain_length_limit == word_bits, "one bit per byte of the field in a word");

constexpr std::string_view spelled_ampersand = "and";

// The first bytes that make a value a fixed text ("True", "False", " ").
constexpr char first_fixed_mark = 0x08;
constexpr char last_fixed_mark = 0x14;

// One bit per byte of a 16-byte chunk, in the low 16 bits.
struct ChunkMasks {
    // A NUL byte or a line feed.
    std::uint64_t special = 0;
    std::uint64_t ampersand = 0;
    // Neither a space, a carriage return nor a line feed: trimming stops here.
    std::uint64_t kept = 0;
};

// Copies the 16 bytes at `from` to `to` and returns their masks.
ChunkMasks copy_chunk(char* to, const char* from)
{
    ChunkMasks masks;
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
    const __m128i line_feed = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'));
    const __m128i nul = _mm_cmpeq_epi8(chunk, _mm_setzero_si128());
    const __m128i trimmed = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')),
                                         _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')));
    masks.special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(nul, line_feed)));
    masks.ampersand =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('&'))));
    masks.kept =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(trimmed, line_feed))) & 0xFFFFU;
#else
    std::memcpy(to, from, plain_chunk_size);
    for (std::size_t i = 0; i < plain_chunk_size; ++i) {
        const char byte = from[i];
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (byte == '\0' || byte == '\n') {
            masks.special |= bit;
        }
        if (byte == '&') {
            masks.ampersand |= bit;
        }
        if (byte != ' ' && byte != '\r' && byte != '\n') {
            masks.kept |= bit;
        }
    }
#endif
    return masks;
}

} // namespace

char* copy_plain_value(char* to, const char* field, std::size_t length)
{
    if (length > plain_length_limit ||
        (length > 0 && field[0] >= first_fixed_mark && field[0] <= last_fixed_mark)) {
        return nullptr;
    }
    std::uint64_t special = 0;
    std::uint64_t ampersands = 0;
    std::uint64_t kept_bits = 0;
    for (std::size_t at = 0; at < length; at += plain_chunk_size) {
        const ChunkMasks masks = copy_chunk(to + at, field + at);
        special |= masks.special << at;
        ampersands |= masks.ampersand << at;
        kept_bits |= masks.kept << at;
    }
    const std::uint64_t inside =
        length == word_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    if ((special & inside) != 0) {
        return nullptr;
    }
    // A value of one byte is never trimmed; a longer one ends after its last
    // kept byte (countl_zero of no kept byte gives an empty value).
    const std::size_t kept =
        length == 1 ? 1
                    : word_bits - static_cast<std::size_t>(std::countl_zero(kept_bits & inside));
    ampersands &= inside;
    if (ampersands == 0) {
        return to + kept;
    }
    // An ampersand is never trimmed, so the first one lies inside the value.
    const auto first = static_cast<std::size_t>(std::countr_zero(ampersands));
    std::memmove(to + first + spelled_ampersand.size(), to + first + 1, kept - first - 1);
    std::memcpy(to + first, spelled_ampersand.data(), spelled_ampersand.size());
    return to + kept + spelled_ampersand.size() - 1;
}

char* copy_chunks(char* to, const char* from, std::size_t count)
{
    for (std::size_t at = 0; at < count; at += plain_chunk_size) {
        std::memcpy(to + at, from + at, plain_chunk_size);
    }
    return to + count;
}
