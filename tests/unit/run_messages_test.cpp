#include "run/run_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(ShownName, ShowsControlBytesAndTheByteOrderMarkAsHex)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Kunden.dbf", "\"Kunden.dbf\""},
        {"a\tb\r\n", "\"a\\x09b\\x0D\\x0A\""},
        {"\0\x1F\x7F"s, "\"\\x00\\x1F\\x7F\""},
        {"\xEF\xBB\xBFKunden", "\"\\xEF\\xBB\\xBFKunden\""},
        // Other bytes above 0x7F are shown as they are, a lone 0xEF too.
        {"M\xFCller\xEF", "\"M\xFCller\xEF\""},
        {"C:\\Daten\\K.dbf", "\"C:\\Daten\\K.dbf\""},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(shown_name(name), shown) << shown;
    }
}

TEST(CaseVariant, FindsANameThatDiffersOnlyInCase)
{
    const std::vector<std::string> entries = {"korvane.ini", "KUNDEN.DBF", "Kunden.xml"};
    EXPECT_EQ(case_variant("KUNDEN.dbf", entries), "KUNDEN.DBF");
    EXPECT_EQ(case_variant("daten/kunden.dbf", entries), "KUNDEN.DBF");
    EXPECT_EQ(case_variant("KUNDEN.DBF", entries), "");
    EXPECT_EQ(case_variant("KUNDE.dbf", entries), "");
    EXPECT_EQ(case_variant("KUNDEN.dbf", {}), "");
}

TEST(OutputMessages, SayThatADocumentCopiedOverIsLostAndWhereTheNewOneIs)
{
    const std::string start = "cannot write output \"T.xml\": No space left on device; the "
                              "previous document is lost: the new one was being copied over it, "
                              "since ";
    const std::string kept = "; the whole new one is kept as \"/tmp/T.xml.partial-7\"";
    EXPECT_EQ(output_in_place_failure("T.xml", OutputRole::document, ENOSPC,
                                      InPlaceReason::no_new_file, EACCES, "/tmp/T.xml.partial-7"),
              start + "no new file could be made beside it (Permission denied)" + kept);
    EXPECT_EQ(output_in_place_failure("T.xml", OutputRole::document, ENOSPC,
                                      InPlaceReason::attributes_not_carried, EPERM,
                                      "/tmp/T.xml.partial-7"),
              start +
                  "its access list or extended attributes could not be given to a new file "
                  "(Operation not permitted)" +
                  kept);
    EXPECT_EQ(output_in_place_failure("T.xml", OutputRole::document, ENOSPC,
                                      InPlaceReason::rename_refused, EBUSY, "/tmp/T.xml.partial-7"),
              start + "a new file could not be renamed over it (Device or resource busy)" + kept);
    EXPECT_EQ(output_copy_over_refused("T.xml", OutputRole::document, EFBIG,
                                       InPlaceReason::rename_refused, EBUSY),
              "cannot write output \"T.xml\": File too large; the previous document was kept: "
              "the new one must be copied over it, since a new file could not be renamed over it "
              "(Device or resource busy), and there is no room for it there");
    EXPECT_EQ(output_create_nowhere("T.xml", OutputRole::document, EACCES, "/home/k/tmp/", EROFS),
              "cannot create output \"T.xml\": Permission denied, and no temporary file can be "
              "made in \"/home/k/tmp/\" either (Read-only file system); the previous document "
              "was kept: set TMPDIR to a directory of your own");
    EXPECT_EQ(output_in_shared_directory("T.xml", "T.xml", true, 1001),
              "cannot create output \"T.xml\": \"T.xml\" is a symbolic link of user 1001 in a "
              "directory that is sticky and writable by all, and such a link is followed only "
              "when it is yours or the directory owner's; nothing was written: remove the link, "
              "or convert in a directory of your own");
    EXPECT_EQ(output_in_shared_directory("T.xml", "/tmp/T.xml", false, 1001),
              "cannot create output \"T.xml\": \"/tmp/T.xml\" belongs to user 1001 in a "
              "directory that is sticky and writable by all, and such a file is replaced only "
              "when it is yours or the directory owner's; nothing was written: remove the file, "
              "or convert in a directory of your own");
    EXPECT_EQ(output_replace_refused("T.xml", OutputRole::document, EXDEV, 0, ""),
              "cannot replace output \"T.xml\": Invalid cross-device link; the previous "
              "document was kept");
    EXPECT_EQ(
        output_replace_refused("T.xml", OutputRole::document, EXDEV, EROFS, "T.xml.partial-7"),
        "cannot replace output \"T.xml\": Invalid cross-device link, nor can it be written "
        "in place: Read-only file system; the previous document was kept; the new one, "
        "\"T.xml.partial-7\", could not be removed");
    EXPECT_EQ(not_a_table("T.dbf", 65535),
              "table \"T.dbf\" is not a dBASE table: its field descriptors run past 65535, "
              "more than any table can have, without a 0x0D terminator");
}

TEST(OutputMessages, SayWhatBecameOfTheDocument)
{
    EXPECT_EQ(output_write_failure("T.xml", OutputRole::document, ENOSPC,
                                   DocumentFate::previous_kept, "", ""),
              "cannot write output \"T.xml\": "s + std::strerror(ENOSPC) +
                  "; the previous document was kept, and the new one needs room beside it");
    EXPECT_EQ(output_write_failure("T.xml", OutputRole::document, ENOSPC,
                                   DocumentFate::previous_kept, "", "/tmp/"),
              "cannot write output \"T.xml\": "s + std::strerror(ENOSPC) +
                  "; the previous document was kept, and the new one needs room in \"/tmp/\"");
    EXPECT_EQ(output_write_failure("T.xml", OutputRole::document, EFBIG,
                                   DocumentFate::previous_kept, "", ""),
              "cannot write output \"T.xml\": "s + std::strerror(EFBIG) +
                  "; the previous document was kept");
    EXPECT_EQ(output_write_failure("T.xml", OutputRole::document, ENOSPC,
                                   DocumentFate::none_written, "", ""),
              "cannot write output \"T.xml\": "s + std::strerror(ENOSPC) +
                  "; no document was written");
    EXPECT_EQ(output_write_failure("T.xml", OutputRole::document, EIO, DocumentFate::none_written,
                                   "T.xml.partial-7", ""),
              "cannot write output \"T.xml\": "s + std::strerror(EIO) +
                  "; no document was written; the incomplete new one, \"T.xml.partial-7\", could "
                  "not be removed");
    EXPECT_EQ(output_write_failure("/dev/full", OutputRole::document, ENOSPC,
                                   DocumentFate::written_directly, "", ""),
              "cannot write output \"/dev/full\": "s + std::strerror(ENOSPC));
    EXPECT_EQ(
        output_create_failure(".xml", OutputRole::document, EACCES, DocumentFate::previous_kept),
        "cannot create output \".xml\": "s + std::strerror(EACCES) +
            "; the previous document was kept");
}

TEST(TableMessages, SayWhatAHeaderShowsOfAFileThatIsNoTable)
{
    TableLayout layout;
    layout.version = 0x6E;
    layout.header_length = 33;
    layout.field_count = 2;
    layout.record_count = 7;
    const std::pair<TableDoubt, std::string> cases[] = {
        {TableDoubt::empty, "table \"t.dbf\" is not a dBASE table: the file is empty"},
        {TableDoubt::dbase2,
         "table \"t.dbf\" is a dBASE II table, which is not read: save it as dBASE III or later"},
        {TableDoubt::unknown_version, "table \"t.dbf\" is not a dBASE table: its first byte, 0x6E, "
                                      "is no dBASE or FoxPro version"},
        {TableDoubt::header_too_short,
         "table \"t.dbf\" is not a dBASE table: its header length of 33 bytes holds no field "
         "descriptor"},
        {TableDoubt::record_length_zero, "table \"t.dbf\" is not a dBASE table: its record length "
                                         "is 0, yet it has 2 fields, and none "
                                         "of its 7 counted records can be read"},
    };
    for (const auto& [doubt, message] : cases) {
        EXPECT_EQ(not_a_dbase_table("t.dbf", doubt, layout), message) << message;
    }
    layout.field_count = 1;
    layout.record_count = -1;
    EXPECT_EQ(not_a_dbase_table("t.dbf", TableDoubt::record_length_zero, layout),
              "table \"t.dbf\" is not a dBASE table: its record length is 0, yet it has 1 field");
}

TEST(TableMessages, NameWhereAMissingTableWasLookedFor)
{
    const std::string missing = "cannot open table \"T.dbf\": "s + std::strerror(ENOENT);
    struct LookupCase {
        const char* what;
        TableLookup lookup;
        int error;
        std::string message;
    };
    const LookupCase cases[] = {
        {"tables listed in byte order",
         {"", "/d", true, {"x.txt", "b.DBF", "a.dbf", ".dbf", "dbf"}},
         ENOENT,
         missing + "; \"/d\" holds \".dbf\", \"a.dbf\", \"b.DBF\""},
        {"at most five",
         {"", "/d", true, {"6.dbf", "5.dbf", "4.dbf", "3.dbf", "2.dbf", "1.dbf"}},
         ENOENT,
         missing +
             "; \"/d\" holds \"1.dbf\", \"2.dbf\", \"3.dbf\", \"4.dbf\", \"5.dbf\" and 1 more"},
        {"none there",
         {"", "/d", true, {"x.txt"}},
         ENOENT,
         missing + "; \"/d\" holds no .dbf file"},
        {"no directory",
         {"", "/d/e/", false, {}},
         ENOENT,
         missing + "; there is no directory \"/d/e/\""},
        {"a case variant",
         {"T.DBF", "/d", true, {"T.DBF"}},
         ENOENT,
         missing + "; there is \"T.DBF\", but the name is opened as korvane.ini writes it, and "
                   "the extension always as \".dbf\": rename the file to \"T.dbf\""},
        {"held open",
         {},
         EBUSY,
         "cannot open table \"T.dbf\": it is in use, perhaps held open by another program"},
        {"no permission", {}, EACCES, "cannot open table \"T.dbf\": "s + std::strerror(EACCES)},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(table_open_failure("T.dbf", c.error, c.lookup), c.message) << c.what;
    }
    EXPECT_EQ(table_open_failure("daten/T.dbf", ENOENT, {"t.dbf", "/d/daten/", true, {"t.dbf"}}),
              "cannot open table \"daten/T.dbf\": "s + std::strerror(ENOENT) +
                  "; there is \"t.dbf\", but the name is opened as korvane.ini writes it, and the "
                  "extension always as \".dbf\": rename the file to \"T.dbf\"");
}

TEST(SettingsMessages, SayWhyASettingsFileThereNamesNoTable)
{
    SettingsOutcome read_only;
    read_only.read_only = true;
    SettingsOutcome utf16;
    utf16.file_found = true;
    utf16.utf16 = true;
    SettingsOutcome no_table;
    no_table.file_found = true;
    EXPECT_EQ(no_table_named(read_only, "/d"),
              "korvane.ini in \"/d\" is there but read-only, and korvane opens it for update (it "
              "never writes it), so it counts as absent: make it writable (chmod u+w korvane.ini, "
              "or clear its read-only attribute)");
    EXPECT_EQ(no_table_named(utf16, "/d"), "korvane.ini in \"/d\" is UTF-16 text, whose lines "
                                           "korvane cannot read: save it as ANSI or UTF-8");
    EXPECT_EQ(no_table_named(no_table, "/d"),
              "korvane.ini in \"/d\" names no table: add a line such as \"Kunden.dbf\"");
}

namespace {

// A table of three fields, the memo field second.
TableLayout memo_table()
{
    TableLayout layout;
    clear_fields(layout);
    add_field(layout, "NAME", 20, 'C');
    add_field(layout, "NOTES", 10, 'M');
    add_field(layout, "PHOTO", 10, 'G');
    return layout;
}

// Memos of `name` that could not be read: `failures` of them, the first in
// `record` and field 2 for `status`.
MemoSummary failed_memos(const std::string& name, bool found, std::int64_t failures,
                         MemoStatus status, int error = 0)
{
    MemoSummary memos;
    memos.name = name;
    memos.found = found;
    memos.failures = failures;
    memos.first_record = 12;
    memos.first_field = 2;
    memos.first_status = status;
    memos.first_errno = error;
    memos.open_errno = error;
    return memos;
}

} // namespace

TEST(MemoFailure, NamesTheMemoFileTheFirstFieldAndHowMany)
{
    const TableLayout layout = memo_table();
    const std::string first = " left empty, the first in record 12, field \"NOTES\" (";
    const std::pair<MemoSummary, std::string> cases[] = {
        {failed_memos("t.fpt", false, 4247, MemoStatus::ok),
         "memo file \"t.fpt\" not found; 4247 memo fields left empty"},
        {failed_memos("dir/t.dbt", false, 1, MemoStatus::ok),
         "memo file \"dir/t.dbt\" not found; 1 memo field left empty"},
        {failed_memos("t.fpt", true, 3, MemoStatus::block_past_end),
         "memo file \"t.fpt\": 3 memo fields" + first + "its block lies past the memo file's end)"},
        {failed_memos("t.fpt", true, 1, MemoStatus::length_past_end),
         "memo file \"t.fpt\": 1 memo field" + first +
             "its length reaches past the memo file's end)"},
        {failed_memos("t.FPT", true, 2, MemoStatus::header_too_short),
         "memo file \"t.FPT\": 2 memo fields" + first +
             "the memo file is too short for its header)"},
        {failed_memos("t.dbt", true, 2, MemoStatus::bad_block_number),
         "memo file \"t.dbt\": 2 memo fields" + first + "the field holds no block number)"},
        {failed_memos("t.dbt", true, 2, MemoStatus::bad_block_mark),
         "memo file \"t.dbt\": 2 memo fields" + first +
             "its block does not begin with a memo's mark)"},
        {failed_memos("t.dbt", true, 5, MemoStatus::read_failed, EIO),
         "memo file \"t.dbt\": 5 memo fields" + first + std::strerror(EIO) + ")"},
        // A missing memo file is what the message says, even when the first
        // field concerned holds no block number at all.
        {failed_memos("t.fpt", false, 3, MemoStatus::bad_block_number),
         "memo file \"t.fpt\" not found; 3 memo fields left empty"},
        // There but not to be opened: the cause, not "not found".
        {failed_memos("t.fpt", false, 5, MemoStatus::read_failed, EACCES),
         "memo file \"t.fpt\": 5 memo fields" + first + std::strerror(EACCES) + ")"},
        // Control bytes in the name are shown.
        {failed_memos("t\n.fpt", false, 2, MemoStatus::ok),
         "memo file \"t\\x0A.fpt\" not found; 2 memo fields left empty"},
    };
    for (const auto& [memos, message] : cases) {
        EXPECT_EQ(memo_failure(memos, layout), message);
    }
}

namespace {

// `memos` with `incomplete` of its failed fields holding part of their memo.
MemoSummary with_incomplete(MemoSummary memos, std::int64_t incomplete)
{
    memos.incomplete = incomplete;
    return memos;
}

// `memos` whose memo file's name is there but is no regular file.
MemoSummary not_regular(MemoSummary memos)
{
    memos.not_regular = true;
    return memos;
}

} // namespace

TEST(MemoFailure, SaysWhatTheFieldsHoldAndWhatIsThereInsteadOfAMemoFile)
{
    const TableLayout layout = memo_table();
    const std::string first = ", the first in record 12, field \"NOTES\" (";
    const std::string cut = "the memo file was cut short while it was read)";
    const std::string unended = "it has no end mark before the memo file's end)";
    const std::pair<MemoSummary, std::string> cases[] = {
        {with_incomplete(failed_memos("t.dbt", true, 1, MemoStatus::cut_short), 1),
         "memo file \"t.dbt\": 1 memo field left incomplete" + first + cut},
        {with_incomplete(failed_memos("t.fpt", true, 1, MemoStatus::cut_short), 0),
         "memo file \"t.fpt\": 1 memo field left empty" + first + cut},
        {with_incomplete(failed_memos("t.dbt", true, 1000, MemoStatus::no_end_mark), 1000),
         "memo file \"t.dbt\": 1000 memo fields left incomplete" + first + unended},
        {with_incomplete(failed_memos("t.dbt", true, 3, MemoStatus::block_past_end), 2),
         "memo file \"t.dbt\": 3 memo fields left empty or incomplete" + first +
             "its block lies past the memo file's end)"},
        {not_regular(failed_memos("t.dbt", false, 2, MemoStatus::ok)),
         "memo file \"t.dbt\" is not a regular file; 2 memo fields left empty"},
        {not_regular(failed_memos("dir/t.FPT", false, 1, MemoStatus::bad_block_number)),
         "memo file \"dir/t.FPT\" is not a regular file; 1 memo field left empty"},
    };
    for (const auto& [memos, message] : cases) {
        EXPECT_EQ(memo_failure(memos, layout), message);
    }
}

TEST(OutputMessages, NameTheSchemaAndSayThatTheNewDocumentWaitedForIt)
{
    EXPECT_EQ(output_write_failure("T.xsd", OutputRole::schema, ENOSPC, DocumentFate::previous_kept,
                                   "", ""),
              "cannot write output \"T.xsd\": "s + std::strerror(ENOSPC) +
                  "; the previous schema was kept, and the new one needs room beside it");
    EXPECT_EQ(output_replace_refused("T.xsd", OutputRole::schema, EXDEV, 0, ""),
              "cannot replace output \"T.xsd\": Invalid cross-device link; the previous "
              "schema was kept");
    EXPECT_EQ(output_is_input("T.xsd", InputKind::document, "T.xml"),
              "cannot create output \"T.xsd\": it is the document \"T.xml\"");

    Failure failure;
    failure.step = FailureStep::output_create;
    failure.file = "T.xsd";
    failure.role = OutputRole::schema;
    failure.error = EISDIR;
    failure.fate = DocumentFate::written_directly;
    EXPECT_EQ(failure_message(failure, TableLayout{}),
              "cannot create output \"T.xsd\": "s + std::strerror(EISDIR) +
                  "; the new document was not put in place either");
    failure.step = FailureStep::output_is_input;
    failure.input = InputKind::table;
    failure.other = "T.dbf";
    EXPECT_EQ(failure_message(failure, TableLayout{}),
              "cannot create output \"T.xsd\": it is the table \"T.dbf\"");
}
