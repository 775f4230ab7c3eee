#include "conversion/plain_field.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view spelled_ampersand = "and";

// The last byte value that makes a field not plain.
constexpr unsigned char last_control = 0x1F;

// One bit per byte of a 16-byte chunk, in the low 16 bits.
struct ChunkBits {
    // A byte below 0x20 or an ampersand: the field needs a second look.
    std::uint32_t trouble = 0;
    std::uint32_t space = 0;
};

ChunkBits chunk_bits(const char* from)
{
    ChunkBits bits;
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // Unsigned: a byte is at most 0x1F when the smaller of the two is it.
    const __m128i control =
        _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(static_cast<char>(last_control))), chunk);
    const __m128i ampersand = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('&'));
    bits.trouble = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(control, ampersand)));
    bits.space =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' '))));
#else
    for (std::size_t i = 0; i < plain_chunk_size; ++i) {
        const auto byte = static_cast<unsigned char>(from[i]);
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (byte <= last_control || byte == '&') {
            bits.trouble |= bit;
        }
        if (byte == ' ') {
            bits.space |= bit;
        }
    }
#endif
    return bits;
}

// One bit per byte below 0x20 of the 16 bytes at `from`.
std::uint32_t control_bits(const char* from)
{
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_min_epu8(chunk, _mm_set1_epi8(static_cast<char>(last_control))), chunk)));
#else
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < plain_chunk_size; ++i) {
        if (static_cast<unsigned char>(from[i]) <= last_control) {
            bits |= std::uint32_t{1} << i;
        }
    }
    return bits;
#endif
}

// One bit per NUL byte of the 16 bytes at `from`.
std::uint32_t zero_bits(const char* from)
{
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128())));
#else
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < plain_chunk_size; ++i) {
        if (from[i] == '\0') {
            bits |= std::uint32_t{1} << i;
        }
    }
    return bits;
#endif
}

// Writes the value `to` holds a copy of, `kept` bytes of which its cleaned
// value keeps, with the ampersand at `first` spelled out; returns its end.
char* spell_ampersand(char* to, const char* field, std::size_t first, std::size_t kept)
{
    // An ampersand is never trimmed, so it lies inside the value; the bytes
    // after it move up by two.
    copy_chunks(to + first + spelled_ampersand.size(), field + first + 1, kept - first - 1);
    std::memcpy(to + first, spelled_ampersand.data(), spelled_ampersand.size());
    return to + kept + spelled_ampersand.size() - 1;
}

} // namespace

ShortFieldMasks short_field_masks(std::size_t length)
{
    ShortFieldMasks masks;
    masks.inside =
        length >= short_field_limit ? ~std::uint32_t{0} : (std::uint32_t{1} << length) - 1;
    masks.untrimmed = length == 1 ? 1 : 0;
    return masks;
}

char* write_short_plain_value(char* to, const char* field, std::size_t length,
                              ShortFieldMasks masks)
{
    constexpr int mask_bits = 32;
    ChunkBits bits = chunk_bits(field);
    if (length > plain_chunk_size) {
        const ChunkBits second = chunk_bits(field + plain_chunk_size);
        bits.trouble |= second.trouble << plain_chunk_size;
        bits.space |= second.space << plain_chunk_size;
    }
    // Copied before it is known to be plain: what is written past the
    // returned end does not count.
    std::memcpy(to, field, short_field_limit);
    std::uint32_t inside = masks.inside;
    std::uint32_t untrimmed = masks.untrimmed;
    std::uint32_t trouble = bits.trouble & inside;
    if (trouble != 0) {
        const std::uint32_t control =
            (control_bits(field) | (control_bits(field + plain_chunk_size) << plain_chunk_size)) &
            inside;
        const std::uint32_t nul =
            (zero_bits(field) | (zero_bits(field + plain_chunk_size) << plain_chunk_size)) & inside;
        if (nul != 0) {
            // The text ends at its first NUL; one byte left is never trimmed.
            inside = (nul & (0 - nul)) - 1;
            untrimmed = inside == 1 ? 1 : 0;
            trouble &= inside;
        }
        if ((control & inside) != 0) {
            return nullptr;
        }
    }
    const std::uint32_t kept_bits = (~bits.space & inside) | untrimmed;
    // No kept byte gives countl_zero 32, an empty value.
    const auto kept = static_cast<std::size_t>(mask_bits - std::countl_zero(kept_bits));
    if (trouble == 0) {
        return to + kept;
    }
    return spell_ampersand(to, field, static_cast<std::size_t>(std::countr_zero(trouble)), kept);
}

char* write_plain_value(char* to, const char* field, std::size_t length)
{
    constexpr std::size_t mask_bits = 64;
    static_assert(plain_length_limit == mask_bits, "one bit per byte of the field in a word");
    if (length > plain_length_limit) {
        return nullptr;
    }
    std::uint64_t trouble = 0;
    std::uint64_t space = 0;
    for (std::size_t at = 0; at < length; at += plain_chunk_size) {
        const ChunkBits bits = chunk_bits(field + at);
        trouble |= std::uint64_t{bits.trouble} << at;
        space |= std::uint64_t{bits.space} << at;
    }
    const std::uint64_t inside =
        length == mask_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    trouble &= inside;
    if (trouble != 0) {
        for (std::size_t at = 0; at < length; at += plain_chunk_size) {
            if (((std::uint64_t{control_bits(field + at)} << at) & inside) != 0) {
                return nullptr;
            }
        }
    }
    // A value of one byte is never trimmed; a longer one ends after its last
    // kept byte.
    const std::size_t kept =
        length == 1 ? 1 : mask_bits - static_cast<std::size_t>(std::countl_zero(~space & inside));
    copy_chunks(to, field, length);
    if (trouble == 0) {
        return to + kept;
    }
    return spell_ampersand(to, field, static_cast<std::size_t>(std::countr_zero(trouble)), kept);
}

char* copy_chunks(char* to, const char* from, std::size_t count)
{
    // Most tags and values fit two chunks: copy them without a loop test.
    std::memcpy(to, from, plain_overrun);
    for (std::size_t at = plain_overrun; at < count; at += plain_chunk_size) {
        std::memcpy(to + at, from + at, plain_chunk_size);
    }
    return to + count;
}
