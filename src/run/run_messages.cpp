/*
 * Puts the run's failures and remarks into words, chosen by the step that failed, the error number
 * and what became of the output. records_failure turns the counts of the record loop into a
 * Failure; failure_message takes a Failure with the table's layout and passes it by its step to
 * the builders for the records, the memos or the outputs. File names and texts taken from files go
 * through shown_name, so that they are quoted and their control bytes visible. The functions keep
 * no state and return their text without printing it, and error numbers are handed in as
 * arguments, so a call made in between cannot change them.
 */
#include "run/run_messages.h"

#include "platform/error_number.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "text/byte_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The line a table line of korvane.ini looks like, in every suggestion.
constexpr std::string_view table_line_example = "\"Kunden.dbf\"";

// Returns `byte` as \x and two upper-case hex digits, as names show it.
std::string hex_byte(unsigned char byte)
{
    // The first two characters, 0x, are cut off and \x is put in their place, so a line feed comes
    // out as \x0A.
    return "\\x" + hex_byte_text(byte).substr(2);
}

// Bytes from 0x80 up do not count, so letters in UTF-8 or a code page pass through shown_name as
// they are. The parameter has to be unsigned: as a negative char such a byte would compare as less
// than 0x20.
bool is_control(unsigned char byte)
{
    constexpr unsigned char first_printable = 0x20;
    constexpr unsigned char delete_byte = 0x7F;
    return byte < first_printable || byte == delete_byte;
}

// Returns a clause that begins with its own semicolon, to be appended straight to a finished
// cause. An output written directly has no such fate to tell, so the clause is empty and the
// message ends at its cause.
std::string fate_text(DocumentFate fate, OutputRole role)
{
    const std::string noun(output_noun(role));
    switch (fate) {
    case DocumentFate::previous_kept:
        return "; the previous " + noun + " was kept";
    case DocumentFate::none_written:
        return "; no " + noun + " was written";
    case DocumentFate::previous_lost:
        return "; the previous " + noun + " is lost";
    case DocumentFate::written_directly:
        break;
    }
    return {};
}

// The most table names a message lists.
constexpr std::size_t listed_tables = 5;

// Returns `byte` as 0x and two upper-case hex digits.
std::string hex_value(unsigned char byte)
{
    return hex_byte_text(byte);
}

// Returns how the directory `lookup` searched holds tables: a list of at
// most `listed_tables` of them, or that it holds none.
std::string tables_there(const TableLookup& lookup)
{
    const std::vector<std::string> tables = table_names(lookup.entries);
    const std::string where = shown_name(lookup.directory);
    // Tested before the empty list, because a list without tables could mean either a missing
    // directory or one that holds none.
    if (!lookup.directory_found) {
        return "; there is no directory " + where;
    }
    if (tables.empty()) {
        return "; " + where + " holds no .dbf file";
    }
    std::string text = "; " + where + " holds ";
    for (std::size_t at = 0; at < tables.size() && at < listed_tables; ++at) {
        if (at > 0) {
            text += ", ";
        }
        text += shown_name(tables[at]);
    }
    // With eight tables the text gives five names and then "and 3 more"; with exactly five nothing
    // is added.
    if (tables.size() > listed_tables) {
        text += " and " + std::to_string(tables.size() - listed_tables) + " more";
    }
    return text;
}

} // namespace

std::string_view output_noun(OutputRole role)
{
    return role == OutputRole::schema ? "schema" : "document";
}

// Quotes the name and goes through it byte by byte, replacing what would break the line or stay
// unseen by \x and hex digits. Callers use it for names from the command line, korvane.ini and the
// table itself, whose bytes can be of any value.
std::string shown_name(std::string_view name)
{
    std::string text = "\"";
    for (std::size_t at = 0; at < name.size(); ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        // The mark's bytes all lie above 0x7F, so is_control would let them through and the mark
        // would stay invisible. It is looked for at every position, not just the first. Near the
        // end substr returns fewer bytes, which compare unequal, so a cut-off mark is copied as it
        // stands.
        if (name.substr(at, utf8_byte_order_mark.size()) == utf8_byte_order_mark) {
            for (const char mark_byte : utf8_byte_order_mark) {
                text += hex_byte(static_cast<unsigned char>(mark_byte));
            }
            // The loop's own step adds the missing one: a three-byte mark at position 0 moves the
            // index to 2 here and to 3 for the next round.
            at += utf8_byte_order_mark.size() - 1;
        } else if (is_control(byte)) {
            text += hex_byte(byte);
        } else {
            text += name[at];
        }
    }
    return text + "\"";
}

// The system's error texts enter these messages through this one function.
std::string cause_of(int error_number)
{
    return error_description(error_number);
}

// Explains why no table is named. The states that keep korvane.ini from being used are tested
// before file_found, so the advice to add a line is given only for a file that could be read. When
// no flag is set, the file itself counts as absent.
std::string no_table_named(const SettingsOutcome& found, const std::string& directory)
{
    const std::string where = " in " + shown_name(directory);
    if (found.not_regular) {
        return "korvane.ini" + where + " is not a regular file";
    }
    if (found.read_only) {
        return "korvane.ini" + where +
               " is there but read-only, and korvane opens it for update (it never writes it), "
               "so it counts as absent: make it writable (chmod u+w korvane.ini, or clear its "
               "read-only attribute)";
    }
    if (found.utf16) {
        return "korvane.ini" + where +
               " is UTF-16 text, whose lines korvane cannot read: save it as ANSI or UTF-8";
    }
    if (found.file_found) {
        return "korvane.ini" + where + " names no table: add a line such as " +
               std::string(table_line_example);
    }
    return "no korvane.ini" + where +
           " (or it may not be written): it names the table to convert, in a line such as " +
           std::string(table_line_example);
}

// Returns the first directory entry that equals the table's name except for case, or an empty
// string. For a wanted "kunden.dbf" an entry "Kunden.DBF" is returned, but an exact match is
// passed over, since then the case of the name is not what went wrong.
std::string case_variant(const std::string& table_name, const std::vector<std::string>& entries)
{
    // The name within its directory, split where the run lists that
    // directory, so that both agree on what a separator is.
    const std::string wanted = table_name.substr(directory_part(table_name).size());
    for (const std::string& entry : entries) {
        if (entry != wanted && equal_but_case(entry, wanted)) {
            return entry;
        }
    }
    return {};
}

// Picks the entries that end in .dbf in any case, so KUNDEN.DBF is among them. They are sorted so
// that the message does not depend on the order in which the directory was listed.
std::vector<std::string> table_names(const std::vector<std::string>& entries)
{
    constexpr std::string_view extension = ".dbf";
    std::vector<std::string> tables;
    for (const std::string& entry : entries) {
        // The size is compared first: for an entry shorter than four characters the unsigned
        // subtraction would wrap around and substr would throw.
        if (entry.size() >= extension.size() &&
            equal_but_case(std::string_view(entry).substr(entry.size() - extension.size()),
                           extension)) {
            tables.push_back(entry);
        }
    }
    std::sort(tables.begin(), tables.end());
    return tables;
}

// Gives the cause and then at most one hint, the most telling first: a byte order mark in the
// name, an entry that differs only in case, or the tables that are there.
std::string table_open_failure(const std::string& table_name, int error, const TableLookup& lookup)
{
    // EBUSY gets its own wording, which tells the user to look for another program.
    const std::string cause =
        error == EBUSY ? "it is in use, perhaps held open by another program" : cause_of(error);
    std::string message = "cannot open table " + shown_name(table_name) + ": " + cause;
    // A mark at the start makes the name wrong whatever the directory holds, so this hint goes
    // before the others.
    if (std::string_view(table_name).starts_with(utf8_byte_order_mark)) {
        message += "; korvane.ini begins with a UTF-8 byte order mark, which became part of the "
                   "name: put a comment line first, or save the file without the mark";
    } else if (!lookup.variant.empty()) {
        // The name to rename to is cut down to its part within the directory, so that it can be
        // set beside the variant, which is a bare directory entry.
        message += "; there is " + shown_name(lookup.variant) +
                   ", but the name is opened as korvane.ini writes it, and the extension always "
                   "as \".dbf\": rename the file to " +
                   shown_name(table_name.substr(directory_part(table_name).size()));
    } else if (error == ENOENT) {
        // Listing the tables helps only when the file is missing; after any other error the cause
        // stands alone.
        message += tables_there(lookup);
    }
    return message;
}

// The doubt selects the sentence, and the layout supplies the numbers that support it.
// TableDoubt::none drops out of the switch to the bare statement at the end, so the function
// returns a message for any value it is given.
std::string not_a_dbase_table(const std::string& table_name, TableDoubt doubt,
                              const TableLayout& layout)
{
    const std::string name = "table " + shown_name(table_name);
    switch (doubt) {
    case TableDoubt::empty:
        return name + " is not a dBASE table: the file is empty";
    case TableDoubt::dbase2:
        return name + " is a dBASE II table, which is not read: save it as dBASE III or later";
    case TableDoubt::unknown_version:
        return name + " is not a dBASE table: its first byte, " + hex_value(layout.version) +
               ", is no dBASE or FoxPro version";
    case TableDoubt::header_too_short:
        return name + " is not a dBASE table: its header length of " +
               std::to_string(layout.header_length) + " bytes holds no field descriptor";
    case TableDoubt::record_length_zero: {
        std::string message = name + " is not a dBASE table: its record length is 0, yet it has " +
                              std::to_string(layout.field_count) +
                              (layout.field_count == 1 ? " field" : " fields");
        // A header that counts no records has none to lose, so the clause is left out. With 3
        // fields and 120 counted records the message says both that it has 3 fields and that none
        // of the 120 can be read.
        if (layout.record_count > 0) {
            message += ", and none of its " + std::to_string(layout.record_count) +
                       " counted records can be read";
        }
        return message;
    }
    case TableDoubt::none:
        break;
    }
    return name + " is not a dBASE table";
}

std::string table_read_failure(const std::string& table_name, int error)
{
    return "cannot read table " + shown_name(table_name) + ": " + cause_of(error);
}

std::string table_shorter_than_header(const std::string& table_name)
{
    return "table " + shown_name(table_name) + " is shorter than its 32-byte header";
}

// For a file that ended before the terminator came. The singular is used for exactly one, so a
// file without any gives "0 descriptors".
std::string descriptors_unended(const std::string& table_name, std::size_t descriptors)
{
    return "table " + shown_name(table_name) +
           " ends inside its field descriptors: " + std::to_string(descriptors) +
           (descriptors == 1 ? " descriptor" : " descriptors") +
           " read, and no 0x0D terminator found";
}

std::string record_length_zero(const std::string& table_name, std::int64_t counted)
{
    return "table " + shown_name(table_name) + " has a record length of 0: none of its " +
           std::to_string(counted) + " counted records can be read";
}

// Both numbers are shown, as in "ends after 7 of 10 counted records", so the user can tell how
// much the document holds.
std::string records_missing(const std::string& table_name, std::int64_t complete,
                            std::int64_t counted)
{
    return "table " + shown_name(table_name) + " ends after " + std::to_string(complete) + " of " +
           std::to_string(counted) + " counted records";
}

std::string output_is_input(const std::string& output_name, InputKind kind,
                            const std::string& input_name)
{
    // Starts as the table's wording, so that case needs only its break. The document is among the
    // kinds too, for an output that would land on the document itself.
    std::string_view kind_text = "table";
    switch (kind) {
    case InputKind::table:
        break;
    case InputKind::settings_file:
        kind_text = "settings file";
        break;
    case InputKind::memo_file:
        kind_text = "memo file";
        break;
    case InputKind::code_page_file:
        kind_text = "code page file";
        break;
    case InputKind::document:
        kind_text = "document";
        break;
    }
    return "cannot create output " + shown_name(output_name) + ": it is the " +
           std::string(kind_text) + " " + shown_name(input_name);
}

// Explains a line that resembles a setting but is none, with the most exact advice available: the
// known form to write, else a word on windows-1250, else the list of labels. near.number must be
// set beforehand, as it opens the note.
std::string near_miss_note(const NearMiss& near)
{
    std::string note =
        "line " + std::to_string(near.number) + " " + shown_name(near.text) + " has no effect: ";
    if (!near.known_form.empty()) {
        return note + "write it as " + shown_name(near.known_form) +
               " (a key stands at the very start of its line, in any case)";
    }
    // A copy is folded for the comparison, so that "Windows 1250", "windows_1250" and
    // "WINDOWS-1250" all become WINDOWS1250; the note still quotes the line as it was written.
    std::string upper = near.text;
    upper_in_place(upper);
    std::erase_if(upper, [](char byte) { return byte == ' ' || byte == '-' || byte == '_'; });
    if (upper == "WINDOWS1250") {
        return note + "windows-1250 is the label when no line UTF-8 or windows-1252 chooses "
                      "another";
    }
    note += "the labels are UTF-8, windows-1252 and windows-1250";
    // Added only where the line looked like an attempt at a code page, since labels and code pages
    // are set by different lines.
    if (near.code_page) {
        note += "; the well-formed mode reads a table's code page from a line such as "
                "CODEPAGE=850";
    }
    return note;
}

// The wording puts the name down to the settings file and advises removing the line, so it fits
// only a page that came from there.
std::string unknown_code_page(const std::string& name)
{
    return std::string(settings_file_name) + " names the code page " + shown_name(name) +
           ", which korvane does not read: name one such as CODEPAGE=1252, CODEPAGE=866 or "
           "CODEPAGE=UTF-8, or remove the line";
}

// Returns nothing when every counted record was read whole. The tests follow the order of the
// reading: the records were not reached, their length is 0, or fewer were read than counted. The
// first that holds decides the step, so an earlier cause is not reported as its later effect.
std::optional<Failure> records_failure(const std::string& table_name, const RecordsRead& records)
{
    Failure failure;
    failure.file = table_name;
    failure.error = records.read_errno;
    failure.counted = records.counted;
    failure.complete = records.complete;
    if (!records.at_records) {
        failure.step = FailureStep::table_read;
    } else if (records.record_length == 0 && records.counted > 0) {
        // No record can be read at a length of 0, so the shortfall that follows is reported by its
        // cause. A table that counts no records does not come here and is no failure.
        failure.step = FailureStep::record_length_zero;
    } else if (records.complete < records.counted) {
        // The error number tells a failed read from a file that simply ended: 7 of 10 records with
        // read_errno 0 gives records_missing, the same count with an error gives table_read.
        failure.step =
            records.read_errno != 0 ? FailureStep::table_read : FailureStep::records_missing;
    } else {
        return std::nullopt;
    }
    return failure;
}

namespace {

// Why a memo could not be read, as the message says it.
std::string memo_status_text(MemoStatus status, int error)
{
    // Each text is a clause for the parentheses in memo_failure. The error number matters only for
    // read_failed; ok, which describes no failure, ends in the general wording below the switch.
    switch (status) {
    case MemoStatus::header_too_short:
        return "the memo file is too short for its header";
    case MemoStatus::bad_block_number:
        return "the field holds no block number";
    case MemoStatus::block_past_end:
        return "its block lies past the memo file's end";
    case MemoStatus::length_past_end:
        return "its length reaches past the memo file's end";
    case MemoStatus::bad_block_mark:
        return "its block does not begin with a memo's mark";
    case MemoStatus::read_failed:
        return cause_of(error);
    case MemoStatus::cut_short:
        return "the memo file was cut short while it was read";
    case MemoStatus::no_end_mark:
        return "it has no end mark before the memo file's end";
    case MemoStatus::ok:
        break;
    }
    return "it could not be read";
}

// What became of the memo fields that could not be read: all empty, all
// holding the part read before their failure, or some of each.
std::string memo_fields_fate(const MemoSummary& memos)
{
    // incomplete is the part of the failures whose beginning was kept. Of 5 failures, 0 incomplete
    // gives "left empty", 5 gives "left incomplete" and 2 gives "left empty or incomplete".
    if (memos.incomplete == 0) {
        return " left empty";
    }
    return memos.incomplete == memos.failures ? " left incomplete" : " left empty or incomplete";
}

} // namespace

// Sums up the memo failures of the whole run in one message and details only the first, so a table
// with thousands of them still yields a single sentence. It is meant for a summary with at least
// one failure, since the first_ members are printed as they stand.
std::string memo_failure(const MemoSummary& memos, const TableLayout& layout)
{
    const std::string count = std::to_string(memos.failures);
    const std::string fields = memos.failures == 1 ? " memo field" : " memo fields";
    // A missing memo file is what the user has to mend first, even where
    // the first field concerned holds no block number at all.
    if (!memos.found && memos.open_errno == 0) {
        // Reached when no memo file was found and opening gave no error. One that is there but
        // could not be opened has open_errno set and goes to the message below, with the cause of
        // the first failure. Without a file no part of a memo can have been read, so the fields
        // are plainly "left empty".
        const std::string_view what =
            memos.not_regular ? " is not a regular file; " : " not found; ";
        return "memo file " + shown_name(memos.name) + std::string(what) + count + fields +
               " left empty";
    }
    return "memo file " + shown_name(memos.name) + ": " + count + fields + memo_fields_fate(memos) +
           ", the first in record " + std::to_string(memos.first_record) + ", field " +
           shown_name(field_name(layout, memos.first_field)) + " (" +
           memo_status_text(memos.first_status, memos.first_errno) + ")";
}

std::string table_close_failure(const std::string& table_name, int error)
{
    return "cannot close table " + shown_name(table_name) + ": " + cause_of(error);
}

std::string output_create_failure(const std::string& output_name, OutputRole role, int error,
                                  DocumentFate fate)
{
    return "cannot create output " + shown_name(output_name) + ": " + cause_of(error) +
           fate_text(fate, role);
}

// For an output where two attempts failed, one for the output itself and one for a temporary file
// in another directory. Both causes are given, since either could be mended, and the previous
// output is said to be kept without asking for a fate.
std::string output_create_nowhere(const std::string& output_name, OutputRole role, int error,
                                  const std::string& elsewhere, int elsewhere_error)
{
    return "cannot create output " + shown_name(output_name) + ": " + cause_of(error) +
           ", and no temporary file can be made in " + shown_name(elsewhere) + " either (" +
           cause_of(elsewhere_error) + "); the previous " + std::string(output_noun(role)) +
           " was kept: set TMPDIR to a directory of your own";
}

// For a name in a sticky directory writable by all, such as /tmp on many systems, that is taken by
// another user's file or link. The owner is shown by number, which needs no lookup of a user name.
// is_link chooses between two wordings, because a link is refused for being followed and a file
// for being replaced.
std::string output_in_shared_directory(const std::string& output_name, const std::string& name,
                                       bool is_link, unsigned owner)
{
    const std::string whose = "user " + std::to_string(owner);
    const std::string where = " in a directory that is sticky and writable by all";
    if (is_link) {
        return "cannot create output " + shown_name(output_name) + ": " + shown_name(name) +
               " is a symbolic link of " + whose + where +
               ", and such a link is followed only when it is yours or the directory owner's; "
               "nothing was written: remove the link, or convert in a directory of your own";
    }
    return "cannot create output " + shown_name(output_name) + ": " + shown_name(name) +
           " belongs to " + whose + where +
           ", and such a file is replaced only when it is yours or the directory owner's; "
           "nothing was written: remove the file, or convert in a directory of your own";
}

// Builds the message in up to four parts: the cause, the fate of the previous output, where room
// is needed, and what could not be cleaned up. The last two are added only when they apply, so the
// shortest form ends after the fate.
std::string output_write_failure(const std::string& output_name, OutputRole role, int error,
                                 DocumentFate fate, const std::string& left_behind,
                                 const std::string& elsewhere)
{
    std::string message = "cannot write output " + shown_name(output_name) + ": " +
                          cause_of(error) + fate_text(fate, role);
    // Only while the previous output is kept do the old and the new one need room at the same
    // time, which explains a full disk to a user who expected a replacement. An empty elsewhere
    // means that the new one was being made beside the old.
    if (fate == DocumentFate::previous_kept && is_out_of_room(error)) {
        message += elsewhere.empty() ? ", and the new one needs room beside it"
                                     : ", and the new one needs room in " + shown_name(elsewhere);
    }
    if (!left_behind.empty()) {
        message +=
            "; the incomplete new one, " + shown_name(left_behind) + ", could not be removed";
    }
    return message;
}

// Gives a clause, not a sentence, because both callers set it after "since". The error in
// parentheses belongs to the reason for copying and is apart from the one that ended the copy.
std::string in_place_reason_text(InPlaceReason reason, int reason_error)
{
    std::string why;
    switch (reason) {
    case InPlaceReason::no_new_file:
        why = "no new file could be made beside it";
        break;
    case InPlaceReason::attributes_not_carried:
        why = "its access list or extended attributes could not be given to a new file";
        break;
    case InPlaceReason::rename_refused:
        why = "a new file could not be renamed over it";
        break;
    }
    return why + " (" + cause_of(reason_error) + ")";
}

// For a copy that broke off halfway: the previous output is already overwritten, so the file named
// by kept is the only whole one, and the message must say where it is.
std::string output_in_place_failure(const std::string& output_name, OutputRole role, int error,
                                    InPlaceReason reason, int reason_error, const std::string& kept)
{
    return "cannot write output " + shown_name(output_name) + ": " + cause_of(error) +
           "; the previous " + std::string(output_noun(role)) +
           " is lost: the new one was being copied over it, since " +
           in_place_reason_text(reason, reason_error) + "; the whole new one is kept as " +
           shown_name(kept);
}

// The counterpart for a copy that was refused before it began: the previous output is untouched,
// and no kept file is named.
std::string output_copy_over_refused(const std::string& output_name, OutputRole role, int error,
                                     InPlaceReason reason, int reason_error)
{
    return "cannot write output " + shown_name(output_name) + ": " + cause_of(error) +
           "; the previous " + std::string(output_noun(role)) +
           " was kept: the new one must be copied over it, since " +
           in_place_reason_text(reason, reason_error) + ", and there is no room for it there";
}

std::string output_replace_refused(const std::string& output_name, OutputRole role, int error,
                                   int in_place_error, const std::string& left_behind)
{
    // A busy file is blamed on another program only where the platform gives EBUSY that meaning;
    // elsewhere the system's own text is used.
    const std::string cause = error == EBUSY && busy_means_held_open()
                                  ? "it is in use, perhaps held open by another program"
                                  : cause_of(error);
    std::string message = "cannot replace output " + shown_name(output_name) + ": " + cause;
    // A value of 0 means that there is no failed attempt at writing in place to report, so the
    // message goes straight on to the fate.
    if (in_place_error != 0) {
        message += ", nor can it be written in place: " + cause_of(in_place_error);
    }
    message += "; the previous " + std::string(output_noun(role)) + " was kept";
    if (!left_behind.empty()) {
        message += "; the new one, " + shown_name(left_behind) + ", could not be removed";
    }
    return message;
}

// Unlike descriptors_unended, where the file ended too soon, this is for descriptors that go on
// past the limit without a terminator, which shows that the bytes are no field list.
std::string not_a_table(const std::string& table_name, std::size_t descriptors)
{
    return "table " + shown_name(table_name) + " is not a dBASE table: its field descriptors " +
           "run past " + std::to_string(descriptors) +
           ", more than any table can have, without a 0x0D terminator";
}

namespace {

// The message of a failure of an output.
std::string output_step_message(const Failure& failure)
{
    // Some members of Failure change their meaning with the step, so each case must pass them to
    // the right place. left_behind is a leftover that could not be removed for output_write and
    // output_replace, but the whole new copy for output_copy. other_error belongs to a second
    // place tried for output_create, and to writing in place for output_replace.
    const std::string& name = failure.file;
    const OutputRole role = failure.role;
    switch (failure.step) {
    case FailureStep::output_is_input:
        return output_is_input(name, failure.input, failure.other);
    case FailureStep::output_planted:
        return output_in_shared_directory(name, failure.other, failure.is_link, failure.owner);
    case FailureStep::output_create:
        // A second error number shows that another directory was tried as well; with 0 only the
        // first attempt is described, together with its fate.
        return failure.other_error != 0
                   ? output_create_nowhere(name, role, failure.error, failure.elsewhere,
                                           failure.other_error)
                   : output_create_failure(name, role, failure.error, failure.fate);
    case FailureStep::output_write:
        return output_write_failure(name, role, failure.error, failure.fate, failure.left_behind,
                                    failure.elsewhere);
    case FailureStep::output_replace:
        return output_replace_refused(name, role, failure.error, failure.other_error,
                                      failure.left_behind);
    case FailureStep::output_no_room:
        return output_copy_over_refused(name, role, failure.error, failure.reason,
                                        failure.reason_error);
    case FailureStep::output_copy:
        return output_in_place_failure(name, role, failure.error, failure.reason,
                                       failure.reason_error, failure.left_behind);
    // Steps that concern no output give an empty text; failure_message handles those of the table
    // and the memos before it comes here.
    default:
        break;
    }
    return {};
}

// The message of a failure of an output; for the schema, once it was being
// written, with what became of the new document, which is put in place only
// after the schema.
std::string output_failure_message(const Failure& failure)
{
    std::string message = output_step_message(failure);
    // The two steps left out are refusals over the schema's name, and their messages stand without
    // this addition.
    if (failure.role == OutputRole::schema && failure.step != FailureStep::output_is_input &&
        failure.step != FailureStep::output_planted) {
        message += "; the new document was not put in place either";
    }
    return message;
}

} // namespace

// The header's say wins over the message handed in: a file whose first byte is no known version is
// reported as no table, even if it also ended before its counted records. Without a doubt the
// caller's text is returned unchanged; it is built in either case.
std::string unless_no_table(const std::string& table_name, const TableLayout& layout,
                            const std::string& otherwise)
{
    const TableDoubt doubt = table_doubt(layout);
    return doubt == TableDoubt::none ? otherwise : not_a_dbase_table(table_name, doubt, layout);
}

namespace {

// The message of a failure of the records, before the header's say.
std::string records_failure_message(const Failure& failure)
{
    // Handles the three steps that failure_message groups together; whatever is neither a zero
    // length nor missing records is worded as a failed read.
    if (failure.step == FailureStep::record_length_zero) {
        return record_length_zero(failure.file, failure.counted);
    }
    return failure.step == FailureStep::records_missing
               ? records_missing(failure.file, failure.complete, failure.counted)
               : table_read_failure(failure.file, failure.error);
}

} // namespace

std::string failure_message(const Failure& failure, const TableLayout& layout)
{
    // The default takes every step not named here for one of an output. A new step of another sort
    // needs its own case, or it would get the empty text of output_step_message.
    switch (failure.step) {
    case FailureStep::table_read:
    case FailureStep::records_missing:
    case FailureStep::record_length_zero:
        // Where no read failed, a header that shows the file is no table
        // says more than what its records lack.
        return failure.error != 0
                   ? records_failure_message(failure)
                   : unless_no_table(failure.file, layout, records_failure_message(failure));
    case FailureStep::memos:
        // The layout is needed to turn the number of the first field concerned into its name.
        return memo_failure(failure.memos, layout);
    default:
        return output_failure_message(failure);
    }
}

// Meant for a count of at least one, since the first stored value is described in any case. The
// flag keeps the words in agreement: 1 gives "1 value not valid for its type is written empty", 3
// gives "3 values not valid for their type are written empty". The stored text is quoted through
// shown_name, as it comes from the table and may hold control bytes.
std::string stored_values_note(const StoredValues& stored, const TableLayout& layout)
{
    const bool one = stored.count == 1;
    return std::to_string(stored.count) + (one ? " value" : " values") + " not valid for " +
           (one ? "its" : "their") + " type " + (one ? "is" : "are") +
           " written empty, with the stored text in the attribute \"stored\"; the first in "
           "record " +
           std::to_string(stored.first_record) + ", field " +
           shown_name(field_name(layout, stored.first_field)) + ": " +
           shown_name(stored.first_text);
}
