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
constexpr std::string_view spelled_ampersand = "and";
static_assert(plain_length_limit == word_bits, "one bit per byte of the field in a word");

// One bit per byte of a 16-byte chunk, in the low 16 bits.
struct ChunkMasks {
    // A byte below 0x21 other than a space: NUL bytes and line feeds need the
    // general path, and carriage returns and other control bytes are rare
    // enough to be left to it as well.
    std::uint64_t special = 0;
    std::uint64_t ampersand = 0;
    // Not a space; in a field without special bytes, trimming stops here.
    std::uint64_t kept = 0;
};

// The masks of the 16 bytes at `from`.
ChunkMasks scan_chunk(const char* from)
{
    ChunkMasks masks;
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i space = _mm_set1_epi8(' ');
    // Unsigned: a byte is at most a space when the smaller of the two is it.
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chunk, space), chunk);
    const __m128i is_space = _mm_cmpeq_epi8(chunk, space);
    const auto space_bits = static_cast<unsigned>(_mm_movemask_epi8(is_space));
    masks.special = static_cast<unsigned>(_mm_movemask_epi8(low)) & ~space_bits;
    masks.ampersand =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('&'))));
    masks.kept = ~space_bits & 0xFFFFU;
#else
    for (std::size_t i = 0; i < plain_chunk_size; ++i) {
        const auto byte = static_cast<unsigned char>(from[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (byte < ' ') {
            masks.special |= bit;
        }
        if (byte == '&') {
            masks.ampersand |= bit;
        }
        if (byte != ' ') {
            masks.kept |= bit;
        }
    }
#endif
    return masks;
}

} // namespace

PlainField scan_plain_field(const char* field, std::size_t length)
{
    // The fixed-text marks 0x08 to 0x14 at the start are special bytes too.
    if (length > plain_length_limit) {
        return {not_plain, 0};
    }
    std::uint64_t special = 0;
    std::uint64_t ampersands = 0;
    std::uint64_t kept_bits = 0;
    for (std::size_t at = 0; at < length; at += plain_chunk_size) {
        const ChunkMasks masks = scan_chunk(field + at);
        special |= masks.special << at;
        ampersands |= masks.ampersand << at;
        kept_bits |= masks.kept << at;
    }
    const std::uint64_t inside =
        length == word_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    if ((special & inside) != 0) {
        return {not_plain, 0};
    }
    PlainField plain;
    // A value of one byte is never trimmed; a longer one ends after its last
    // kept byte (countl_zero of no kept byte gives an empty value).
    plain.kept = length == 1
                     ? 1
                     : word_bits - static_cast<std::size_t>(std::countl_zero(kept_bits & inside));
    // An ampersand is never trimmed, so the first one lies inside the value.
    ampersands &= inside;
    plain.ampersand =
        ampersands != 0 ? static_cast<std::size_t>(std::countr_zero(ampersands)) : plain.kept;
    return plain;
}

char* write_short_plain_field(char* to, const char* field, std::size_t length,
                              const char* start_tag, std::size_t start_length, const char* end_tag,
                              std::size_t end_length)
{
    const std::uint64_t inside = (std::uint64_t{1} << length) - 1;
    ChunkMasks masks = scan_chunk(field);
    const bool two_chunks = length > plain_chunk_size;
    if (two_chunks) {
        const ChunkMasks second = scan_chunk(field + plain_chunk_size);
        masks.special |= second.special << plain_chunk_size;
        masks.ampersand |= second.ampersand << plain_chunk_size;
        masks.kept |= second.kept << plain_chunk_size;
    }
    if ((masks.special & inside) != 0) {
        return nullptr;
    }
    const std::uint64_t kept_bits = masks.kept & inside;
    // A value of one byte is never trimmed.
    const std::size_t kept =
        length == 1 ? 1 : word_bits - static_cast<std::size_t>(std::countl_zero(kept_bits));
    std::memcpy(to, start_tag, plain_chunk_size);
    to += start_length;
    std::memcpy(to, field, plain_chunk_size);
    if (two_chunks) {
        std::memcpy(to + plain_chunk_size, field + plain_chunk_size, plain_chunk_size);
    }
    const std::uint64_t ampersands = masks.ampersand & inside;
    if (ampersands == 0) {
        to += kept;
    } else {
        // An ampersand is never trimmed, so the first one lies inside the
        // value; the bytes after it move up by two.
        const auto first = static_cast<std::size_t>(std::countr_zero(ampersands));
        copy_chunks(to + first + spelled_ampersand.size(), field + first + 1, kept - first - 1);
        std::memcpy(to + first, spelled_ampersand.data(), spelled_ampersand.size());
        to += kept + spelled_ampersand.size() - 1;
    }
    std::memcpy(to, end_tag, plain_chunk_size);
    return to + end_length;
}

char* write_plain_field(char* to, const char* field, std::size_t length, const char* start_tag,
                        std::size_t start_length, const char* end_tag, std::size_t end_length)
{
    const PlainField value = scan_plain_field(field, length);
    if (value.kept == not_plain) {
        return nullptr;
    }
    to = copy_chunks(to, start_tag, start_length);
    if (value.ampersand < value.kept) {
        to = copy_chunks(to, field, value.ampersand);
        std::memcpy(to, spelled_ampersand.data(), spelled_ampersand.size());
        to += spelled_ampersand.size();
        const std::size_t after = value.ampersand + 1;
        to = copy_chunks(to, field + after, value.kept - after);
    } else {
        copy_chunks(to, field, length);
        to += value.kept;
    }
    return copy_chunks(to, end_tag, end_length);
}

char* copy_chunks(char* to, const char* from, std::size_t count)
{
    // Most tags and values fit one chunk: copy it without a loop test.
    std::memcpy(to, from, plain_chunk_size);
    for (std::size_t at = plain_chunk_size; at < count; at += plain_chunk_size) {
        std::memcpy(to + at, from + at, plain_chunk_size);
    }
    return to + count;
}
