// The text of a well-formed document: field values and names decoded from
// the table's code page and written in the encoding the declaration names,
// with the escapes, character references and replacements that make every
// XML 1.0 parser read them back as the table's text.
//
// well_formed_value and well_formed_name are the plain rules, written for
// clarity; write_well_formed_value is the way the document writer takes,
// held to well_formed_value by test, and a TextStream writes a text too
// long to hold at once, such as a memo, piece by piece.
#pragma once

#include "text/code_page.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The encodings a document may be written in, by its declaration's label.
enum class DocumentEncoding : std::uint8_t { utf8, windows_1252, windows_1250 };

// The most bytes one byte of a text becomes on its own: a reference to a
// character of the Basic Multilingual Plane, "&#xFFFD;".
inline constexpr std::size_t max_byte_output = 8;

// What one byte of a text becomes: its `length` first bytes; 0 when the
// byte is read with those around it (a byte of a double-byte page or of
// UTF-8 from 0x80 up), which the decoder then writes.
struct ByteOutput {
    std::array<char, max_byte_output> bytes{};
    std::uint8_t length = 0;
};

// The output of every byte of a text read in one code page and written
// under one label, exactly as write_well_formed_text writes the byte alone,
// built once per run so that a text of a single-byte page is written byte
// by byte from it, without decoding; and which bytes a value's scan marks.
struct ByteOutputs {
    // What it was built for; a text read or written otherwise is not
    // written from it.
    Decoding decoding;
    DocumentEncoding encoding = DocumentEncoding::utf8;
    bool built = false;
    // Set when every byte has its output: a page of single bytes.
    bool single_byte_page = false;
    // Set when a value's bytes from 0x80 up go to the decoder: a page of
    // pairs, UTF-8, or a page read as UTF-8 when a text is valid UTF-8.
    bool values_decoded = true;
    // Set when the label writes the page's defined bytes as they are and
    // the bytes it cannot hold so, the page's undefined ones, all lie from
    // 0x80 to 0x9F (as in windows-1252 and windows-1250): then of the bytes
    // from 0x80 up only those from 0x80 to 0x9F mark a value, besides the
    // control bytes, '&', '<' and '>'.
    bool own_page = false;
    std::array<ByteOutput, 256> of{};
};

// The outputs of the bytes of texts read under `decoding` and written in
// `encoding`.
ByteOutputs byte_outputs(Decoding decoding, DocumentEncoding encoding);

// How the values of a well-formed document are read and written, with the
// outputs of their bytes; a text whose `bytes` were not built for its
// decoding and encoding is written by the decoder alone.
struct WellFormedText {
    Decoding decoding;
    DocumentEncoding encoding = DocumentEncoding::utf8;
    ByteOutputs bytes;
};

// The text of a well-formed document read under `decoding` and written in
// `encoding`, with the outputs of its bytes built.
WellFormedText well_formed_text(Decoding decoding, DocumentEncoding encoding);

// Whether `text` is written from its byte outputs: they were built for its
// decoding and encoding.
bool writes_from_bytes(const WellFormedText& text);

// The encoding whose label is exactly `label` ("UTF-8", "windows-1252",
// "windows-1250"), or nothing for any other text.
std::optional<DocumentEncoding> document_encoding_of_label(std::string_view label);

// The label of `encoding` as the declaration writes it.
std::string_view encoding_label(DocumentEncoding encoding);

// The code page that `encoding` writes characters in (UTF-8 for UTF-8).
CodePage encoding_code_page(DocumentEncoding encoding);

// How texts are read when nothing names the table's code page: each text
// as UTF-8 when it is valid UTF-8, else as windows-1252 under a UTF-8 label
// and in the label's own code page under the others.
Decoding automatic_decoding(DocumentEncoding encoding);

// How the record element name and the root element name are read: as UTF-8
// when valid UTF-8, else as windows-1252, whatever the label.
Decoding element_name_decoding();

// Whether `encoding` holds `code_point` as bytes of its own, so that it
// needs no character reference.
bool encoding_holds(DocumentEncoding encoding, char32_t code_point);

// The most bytes write_character writes: a reference to U+10FFFF.
inline constexpr std::size_t max_character_bytes = 10;

// Writes `code_point`, which XML allows, at `to` in `encoding`, or as a
// character reference (`&#x416;`) when `encoding` cannot hold it; returns
// the end of what it wrote, at most max_character_bytes.
char* write_character(char* to, char32_t code_point, DocumentEncoding encoding);

// The value of a field whose text is `raw`, as a well-formed document
// holds it: the text up to its first NUL; a text beginning with 0x08 as
// "True", with 0x09 as "False", with 0x0A to 0x14 as one space; a text
// longer than one byte without its trailing CR, LF and spaces; then decoded
// under `decoding` and written in `encoding`, with '&', '<', '>' as
// `&amp;`, `&lt;`, `&gt;`, CR as `&#13;`, LF as CR LF, characters XML 1.0
// forbids (controls other than TAB, LF and CR; U+FFFE and U+FFFF) as U+FFFD,
// and characters `encoding` cannot hold as character references. The '&'
// of the default document's "and" rule stays a character.
std::string well_formed_value(std::string_view raw, Decoding decoding, DocumentEncoding encoding);

// The most bytes that well_formed_value writes for one byte of `raw` under
// `encoding`: a reference to a character of the Basic Multilingual Plane
// under a label of one byte per character, else "False" for one byte.
std::size_t value_growth(DocumentEncoding encoding);

// The most bytes that write_well_formed_value writes for a `raw` of
// `raw_size` bytes.
std::size_t well_formed_value_bound(std::size_t raw_size, DocumentEncoding encoding);

// Writes well_formed_value(raw, decoding, encoding) at `to`, which has room
// for well_formed_value_bound(raw.size(), encoding) bytes, and returns the
// end of what it wrote; it allocates nothing.
char* write_well_formed_value(char* to, std::string_view raw, Decoding decoding,
                              DocumentEncoding encoding);

// Writes `text` as write_well_formed_value writes a value's text once it is
// cleaned: decoded and escaped, with nothing cut, replaced or trimmed (a
// NUL is a character XML forbids); `to` has room for
// well_formed_value_bound(text.size(), encoding) bytes.
char* write_well_formed_text(char* to, std::string_view text, Decoding decoding,
                             DocumentEncoding encoding);

// The text `bytes` (a whole text, nothing cut or trimmed) as an attribute
// value between double quotes: written as write_well_formed_text writes it,
// with '"' as `&quot;` and a line feed and a tab as `&#10;` and `&#9;`, which
// a parser would otherwise read as spaces.
std::string well_formed_attribute_value(std::string_view bytes, Decoding decoding,
                                        DocumentEncoding encoding);

// A text too long to hold at once, such as a memo, is written piece by
// piece through a TextStream: the pieces together come out exactly as
// write_well_formed_text(trim_right(whole text)) writes them. Between
// pieces the stream carries an unfinished character (a lead byte of a
// double-byte page, an unfinished UTF-8 sequence) and holds back the CR,
// LF and spaces that the text has ended with so far, which are written
// once another byte follows and dropped at the text's end.

// A run of the same blank held back: `count` times `bytes`, which is " ",
// "\r", "\n" or "\r\n".
struct HeldBlanks {
    std::string_view bytes;
    std::uint64_t count = 0;
};

// Where a text written piece by piece stands.
struct TextStream {
    // The page the whole text is read in, decided before its first piece.
    CodePage page = CodePage::utf8;
    DocumentEncoding encoding = DocumentEncoding::utf8;
    // The outputs its bytes are written from, when they are those of a page
    // of single bytes and that page; else nullptr, and the decoder writes.
    const ByteOutputs* outputs = nullptr;
    // The bytes of a character the last piece left unfinished.
    std::array<char, max_utf8_carry> carry{};
    std::size_t carried = 0;
    // The blanks since the last other byte, in runs of one kind, from
    // `held_first` on; kept from text to text for the vector's capacity.
    std::vector<HeldBlanks> held;
    std::size_t held_first = 0;
};

// Starts in `stream` a text read in `page` and written in `encoding`, by
// the decoder.
void start_text(TextStream& stream, CodePage page, DocumentEncoding encoding);

// Starts in `stream` a text read in `page` and written in the encoding of
// `text`, from the outputs of `text`'s bytes when they are those of `page`
// (`text` then outlives the stream's text); the bytes come out the same
// either way.
void start_text(TextStream& stream, CodePage page, const WellFormedText& text);

// The room at `to` that write_text_piece needs for a piece of `piece_size`
// bytes (counted as two at least), and finish_text for 0.
std::size_t text_piece_room(std::size_t piece_size, DocumentEncoding encoding);

// What write_text_piece wrote and how much of its piece it took.
struct TextPieceWritten {
    char* end = nullptr;
    std::size_t taken = 0;
};

// Writes at `to`, which has text_piece_room(piece.size()) bytes, what the
// text in `stream` gives up to the part of `piece` that it takes: all of
// it, or none while it writes held-back blanks that the piece shows are no
// trailing blanks; the caller hands what is left to the next call.
[[nodiscard]] TextPieceWritten write_text_piece(TextStream& stream, char* to,
                                                std::string_view piece);

// Ends the text in `stream` at `to`, which has text_piece_room(0) bytes: the
// unfinished character is written as the whole text's end makes it, the
// held-back blanks are dropped; returns the end of what it wrote.
char* finish_text(TextStream& stream, char* to);

// The most runs of blanks that a caller lets a TextStream hold back: past
// them the caller, which can read its text again, has the stream forget
// the blanks and writes them again with write_inner_text once it has
// found other text after them, so that memory stays bounded.
inline constexpr std::size_t held_blanks_limit = 1024;

// Whether `stream` holds back more than held_blanks_limit runs of blanks.
bool holds_too_many_blanks(const TextStream& stream);

// The bytes of the blanks that `stream` holds back.
std::uint64_t held_blank_bytes(const TextStream& stream);

// Forgets the blanks that `stream` holds back, keeping the character it
// carries.
void forget_blanks(TextStream& stream);

// Writes at `to`, which has text_piece_room(piece.size()) bytes, `piece`
// as bytes that other text follows, none of them held back; `stream`
// holds no blanks. Returns the end of what it wrote.
char* write_inner_text(TextStream& stream, char* to, std::string_view piece);

// The name that `bytes` (a whole name, NULs included) becomes in a
// well-formed document: decoded under `decoding` and written in `encoding`,
// each character that is no name character of XML 1.0 Fourth Edition
// Appendix B, each ':' and each character `encoding` cannot hold as '_';
// then a leading '_' when the result is empty or begins with neither a
// Letter nor '_'.
std::string well_formed_name(std::string_view bytes, Decoding decoding, DocumentEncoding encoding);

// The record element name for the settings' `record_tag`, read under
// element_name_decoding().
std::string well_formed_record_name(std::string_view record_tag, DocumentEncoding encoding);

// The root element name for the settings' `table_base`: its file name
// alone (table_file_name), read under element_name_decoding().
std::string well_formed_root_name(std::string_view table_base, DocumentEncoding encoding);
