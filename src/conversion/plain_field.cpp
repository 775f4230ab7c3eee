#include "conversion/plain_field.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the compiler can build code for processors beyond the target's base
// set, fields are also examined 32 bytes at a time when the processor the
// program runs on can.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define KORVANE_WIDE_CHUNKS 1
// The instruction sets the wide path is built for; clang cannot test for
// the leading-zero count, so its builds count them without it.
#if defined(__clang__)
#define KORVANE_WIDE_TARGET "avx2,bmi"
#else
#define KORVANE_WIDE_TARGET "avx2,bmi,lzcnt"
#endif
#else
#define KORVANE_WIDE_CHUNKS 0
#endif
#if KORVANE_WIDE_CHUNKS
#include <immintrin.h>
#endif

namespace {

constexpr std::string_view spelled_ampersand = "and";

// The first bytes that make a value a fixed text.
constexpr char true_mark = 0x08;
constexpr char false_mark = 0x09;
constexpr char blank_first = 0x0A;
constexpr char blank_last = 0x14;

// The fixed texts, each followed by padding.
constexpr std::size_t fixed_slot = plain_chunk_size + plain_overrun;
constexpr char fixed_texts[3][fixed_slot] = {"True", "False", " "};
constexpr std::size_t true_length = 4;
constexpr std::size_t false_length = 5;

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

// copy_chunks, inlined wherever it is used, so that code for wider chunks
// never calls out into code for narrower ones.
[[gnu::always_inline]] inline char* copy_in_chunks(char* to, const char* from, std::size_t count)
{
    // Most tags and values fit two chunks: copy them without a loop test.
    std::memcpy(to, from, plain_overrun);
    for (std::size_t at = plain_overrun; at < count; at += plain_chunk_size) {
        std::memcpy(to + at, from + at, plain_chunk_size);
    }
    return to + count;
}

// One bit per byte below 0x20 of the 16 bytes at `from`.
[[gnu::always_inline]] inline std::uint32_t control_bits(const char* from)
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
[[gnu::always_inline]] inline std::uint32_t zero_bits(const char* from)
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
[[gnu::always_inline]] inline char* spell_ampersand(char* to, const char* field, std::size_t first,
                                                    std::size_t kept)
{
    // An ampersand is never trimmed, so it lies inside the value; the bytes
    // after it move up by two.
    copy_in_chunks(to + first + spelled_ampersand.size(), field + first + 1, kept - first - 1);
    std::memcpy(to + first, spelled_ampersand.data(), spelled_ampersand.size());
    return to + kept + spelled_ampersand.size() - 1;
}

} // namespace

std::string_view fixed_text(char first)
{
    if (first == true_mark) {
        return {fixed_texts[0], true_length};
    }
    if (first == false_mark) {
        return {fixed_texts[1], false_length};
    }
    if (first >= blank_first && first <= blank_last) {
        return {fixed_texts[2], 1};
    }
    return {};
}

ShortFieldMasks short_field_masks(std::size_t length)
{
    ShortFieldMasks masks;
    masks.inside =
        length >= short_field_limit ? ~std::uint32_t{0} : (std::uint32_t{1} << length) - 1;
    masks.untrimmed = length == 1 ? 1 : 0;
    return masks;
}

namespace {

constexpr std::size_t short_mask_bits = 32;

// The length of the cleaned value of a short field without trouble: up to
// its last byte that is not a space, or its one byte.
[[gnu::always_inline]] inline std::size_t kept_length(std::uint32_t space, ShortFieldMasks masks)
{
    // No kept byte gives countl_zero 32, an empty value.
    return std::size_t{short_mask_bits} -
           static_cast<std::size_t>(std::countl_zero((~space & masks.inside) | masks.untrimmed));
}

// Finishes a short field whose bytes `to` holds a copy of and whose
// `trouble` bits are not all clear, given also the bits of its control bytes
// and of its NUL bytes: its text may end at a NUL, it may be a fixed text,
// and a first ampersand is spelled out. nullptr when a control byte other
// than a fixed-text mark is left in the text.
[[gnu::always_inline]] inline char* write_troubled_value(char* to, const char* field,
                                                         std::uint32_t trouble, std::uint32_t space,
                                                         std::uint32_t control, std::uint32_t nul,
                                                         ShortFieldMasks masks)
{
    control &= masks.inside;
    nul &= masks.inside;
    if (nul != 0) {
        // The text ends at its first NUL; one byte left is never trimmed.
        masks.inside = (nul & (0 - nul)) - 1;
        masks.untrimmed = masks.inside == 1 ? 1 : 0;
        trouble &= masks.inside;
    }
    if ((control & masks.inside) != 0) {
        // A text that begins with a control byte may be a fixed text; other
        // control bytes are left to the general path.
        const std::string_view fixed =
            (control & 1) != 0 ? fixed_text(field[0]) : std::string_view{};
        if (fixed.empty()) {
            return nullptr;
        }
        std::memcpy(to, fixed.data(), plain_chunk_size);
        return to + fixed.size();
    }
    const std::size_t kept = kept_length(space, masks);
    if (trouble == 0) {
        return to + kept;
    }
    return spell_ampersand(to, field, static_cast<std::size_t>(std::countr_zero(trouble)), kept);
}

} // namespace

char* write_short_plain_value(char* to, const char* field, std::size_t length,
                              ShortFieldMasks masks)
{
    ChunkBits bits = chunk_bits(field);
    if (length > plain_chunk_size) {
        const ChunkBits second = chunk_bits(field + plain_chunk_size);
        bits.trouble |= second.trouble << plain_chunk_size;
        bits.space |= second.space << plain_chunk_size;
    }
    // Copied before it is known to be plain: what is written past the
    // returned end does not count.
    std::memcpy(to, field, short_field_limit);
    const std::uint32_t trouble = bits.trouble & masks.inside;
    if (trouble != 0) {
        return write_troubled_value(
            to, field, trouble, bits.space,
            control_bits(field) | (control_bits(field + plain_chunk_size) << plain_chunk_size),
            zero_bits(field) | (zero_bits(field + plain_chunk_size) << plain_chunk_size), masks);
    }
    return to + kept_length(bits.space, masks);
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
    return copy_in_chunks(to, from, count);
}

PlainRun write_plain_fields(char* to, const char* record, const char* tags,
                            const PlainColumn* column, const PlainColumn* stop)
{
    for (; column != stop; ++column) {
        const PlainColumn field = *column;
        char* const end =
            field.length <= short_field_limit
                ? write_short_plain_value(to, record + field.first, field.length, field.masks)
                : write_plain_value(to, record + field.first, field.length);
        if (end == nullptr) {
            break;
        }
        to = copy_chunks(end, tags + field.glue, field.glue_length);
    }
    return {to, column};
}

#if KORVANE_WIDE_CHUNKS

bool wide_chunks_available()
{
#if defined(__clang__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("lzcnt") != 0;
#endif
}

namespace {

// write_short_plain_value with the field examined and copied as one
// 32-byte chunk.
[[gnu::target(KORVANE_WIDE_TARGET), gnu::always_inline]] inline char*
write_short_plain_value_wide(char* to, const char* field, ShortFieldMasks masks)
{
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(field));
    const __m256i control = _mm256_cmpeq_epi8(
        _mm256_min_epu8(chunk, _mm256_set1_epi8(static_cast<char>(last_control))), chunk);
    const __m256i ampersand = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('&'));
    const auto trouble =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(control, ampersand))) &
        masks.inside;
    const auto space = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(' '))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), chunk);
    if (trouble != 0) {
        return write_troubled_value(to, field, trouble, space,
                                    static_cast<std::uint32_t>(_mm256_movemask_epi8(control)),
                                    static_cast<std::uint32_t>(_mm256_movemask_epi8(
                                        _mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()))),
                                    masks);
    }
    return to + kept_length(space, masks);
}

// copy_chunks with the first 32 bytes moved at once.
[[gnu::target(KORVANE_WIDE_TARGET), gnu::always_inline]] inline char*
copy_in_chunks_wide(char* to, const char* from, std::size_t count)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    for (std::size_t at = plain_overrun; at < count; at += plain_chunk_size) {
        std::memcpy(to + at, from + at, plain_chunk_size);
    }
    return to + count;
}

} // namespace

[[gnu::target(KORVANE_WIDE_TARGET)]] PlainRun write_plain_fields_wide(char* to, const char* record,
                                                                      const char* tags,
                                                                      const PlainColumn* column,
                                                                      const PlainColumn* stop)
{
    for (; column != stop; ++column) {
        const PlainColumn field = *column;
        char* end = nullptr;
        if (field.length <= short_field_limit) {
            end = write_short_plain_value_wide(to, record + field.first, field.masks);
        } else {
            // Code for narrower chunks runs with the wide registers cleared.
            _mm256_zeroupper();
            end = write_plain_value(to, record + field.first, field.length);
        }
        if (end == nullptr) {
            break;
        }
        to = copy_in_chunks_wide(end, tags + field.glue, field.glue_length);
    }
    return {to, column};
}

#else

bool wide_chunks_available()
{
    return false;
}

PlainRun write_plain_fields_wide(char* to, const char* record, const char* tags,
                                 const PlainColumn* column, const PlainColumn* stop)
{
    return write_plain_fields(to, record, tags, column, stop);
}

#endif
