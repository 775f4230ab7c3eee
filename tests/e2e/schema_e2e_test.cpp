// The schema beside a well-formed document end to end: a SCHEMA line writes
// `<table base>.xsd` beside the document and names it on the root element;
// the schema is replaced as safely as the document and put in place before
// it, so that a schema that cannot be written fails the run and leaves the
// older document as it was.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace fs = std::filesystem;

namespace {

// The settings of most tests here. The schema needs both of the last two lines: SCHEMA without
// WELL-FORMED writes none.
const std::string schema_settings = "t.dbf\r\nUTF-8\r\nWELL-FORMED\r\nSCHEMA\r\n";
// The root start tag of a document with a schema beside it. It holds the schema's file name
// without a directory.
const std::string xsi_root = "<t xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xsi:noNamespaceSchemaLocation=\"t.xsd\">\r\n";

// A Visual FoxPro table (windows-1252 by its driver byte) with a field of
// every type, two of them nullable, and its _NullFlags field; no records.
TablePlan every_type_table()
{
    TablePlan plan;
    // The version and driver bytes go with the field types below, several of which older dBASE
    // tables do not have.
    plan.version = 0x30;
    plan.language_driver = 0x03;
    // Each entry gives name, width, type, decimals and flags, the last two being 0 when left out.
    // Flag 0x02 marks the two nullable fields; 0x05 joins the system bit 0x01 and the binary bit
    // 0x04. Two entries are there for the fallback: ODD has an unknown type and SHORT is an
    // integer of 2 bytes instead of 4, and both are declared as plain strings.
    plan.fields = {
        {"NAME", 10, 'C'},
        {"AMOUNT", 8, 'N', 2, 0x02},
        {"RATE", 12, 'F', 4},
        {"COUNT", 4, 'I'},
        {"PRICE", 8, 'Y', 4},
        {"WEIGHT", 8, 'B', 2},
        {"BIG", 8, 'O'},
        {"BORN", 8, 'D', 0, 0x02},
        {"SEEN", 8, 'T'},
        {"STAMP", 8, '@'},
        {"OK", 1, 'L'},
        {"NOTES", 4, 'M'},
        {"TAG", 10, 'V'},
        {"PIC", 4, 'G'},
        {"BLOB", 4, 'W'},
        {"RAW", 6, 'Q'},
        {"PHOTO", 4, 'P'},
        {"AUTO", 4, '+'},
        {"ODD", 3, 'X'},
        {"SHORT", 2, 'I'},
        {"_NullFlags", 1, '0', 0, 0x05},
    };
    return plan;
}

// The declaration of one field, with the stored type, length and decimals kept as documentation.
// The spaces and line ends are part of the expectation, because the schema is compared byte for
// byte.
std::string field_element(const std::string& name, const std::string& type, char letter, int length,
                          int decimals, bool nillable = false)
{
    return "              <xs:element name=\"" + name + "\" type=\"" + type + "\"" +
           (nillable ? " nillable=\"true\"" : "") +
           ">\r\n                <xs:annotation>\r\n                  <xs:documentation>type " +
           std::string(1, letter) + ", length " + std::to_string(length) + ", decimals " +
           std::to_string(decimals) +
           "</xs:documentation>\r\n                </xs:annotation>\r\n"
           "              </xs:element>\r\n";
}

// The complex type `name` of a typed element: `base` and the attribute
// `stored`.
std::string typed(const std::string& name, const std::string& base)
{
    // A complex type with simple content is what lets an element hold a checked value and carry an
    // attribute as well. XML Schema makes an attribute optional unless told otherwise, so elements
    // without `stored` stay valid.
    return "  <xs:complexType name=\"" + name +
           "\">\r\n    <xs:simpleContent>\r\n      <xs:extension base=\"" + base +
           "\">\r\n        <xs:attribute name=\"stored\" type=\"xs:string\"/>\r\n"
           "      </xs:extension>\r\n    </xs:simpleContent>\r\n  </xs:complexType>\r\n";
}

// A union with the type `empty`, because xs:int, xs:date and the like do not accept an empty
// element, and a blank field is written as one.
std::string or_empty(const std::string& name, const std::string& member)
{
    return "  <xs:simpleType name=\"" + name + "\">\r\n    <xs:union memberTypes=\"" + member +
           " empty\"/>\r\n  </xs:simpleType>\r\n";
}

// As or_empty, for a decimal with limits: the restricted type has no name and stands inside the
// union. `facets` must come as finished lines, with their indentation and line ends.
std::string restricted_or_empty(const std::string& name, const std::string& facets)
{
    return "  <xs:simpleType name=\"" + name +
           "\">\r\n    <xs:union memberTypes=\"empty\">\r\n      <xs:simpleType>\r\n"
           "        <xs:restriction base=\"xs:decimal\">\r\n" +
           facets +
           "        </xs:restriction>\r\n      </xs:simpleType>\r\n    </xs:union>\r\n"
           "  </xs:simpleType>\r\n";
}

std::string every_type_schema()
{
    // Elements follow the fields of the table, without _NullFlags. The types come after them in
    // the order of first use, each once: double-value serves RATE, WEIGHT and BIG, and `empty`
    // follows the first union that names it. AMOUNT has width 8 with 2 decimals; the point takes
    // one place, which leaves 7 digits, hence decimal-7-2. base64Binary-value needs no union,
    // since empty content is valid base64.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\r\n"
           "  <xs:element name=\"t\">\r\n"
           "    <xs:complexType>\r\n"
           "      <xs:sequence>\r\n"
           "        <xs:element name=\"RECORD\" minOccurs=\"0\" maxOccurs=\"unbounded\">\r\n"
           "          <xs:complexType>\r\n"
           "            <xs:sequence>\r\n" +
           field_element("NAME", "string-10", 'C', 10, 0) +
           field_element("AMOUNT", "decimal-7-2-value", 'N', 8, 2, true) +
           field_element("RATE", "double-value", 'F', 12, 4) +
           field_element("COUNT", "int-value", 'I', 4, 0) +
           field_element("PRICE", "currency-value", 'Y', 8, 4) +
           field_element("WEIGHT", "double-value", 'B', 8, 2) +
           field_element("BIG", "double-value", 'O', 8, 0) +
           field_element("BORN", "date-value", 'D', 8, 0, true) +
           field_element("SEEN", "dateTime-value", 'T', 8, 0) +
           field_element("STAMP", "dateTime-value", '@', 8, 0) +
           field_element("OK", "boolean-value", 'L', 1, 0) +
           field_element("NOTES", "xs:string", 'M', 4, 0) +
           field_element("TAG", "xs:string", 'V', 10, 0) +
           field_element("PIC", "base64Binary-value", 'G', 4, 0) +
           field_element("BLOB", "base64Binary-value", 'W', 4, 0) +
           field_element("RAW", "base64Binary-value", 'Q', 6, 0) +
           field_element("PHOTO", "base64Binary-value", 'P', 4, 0) +
           field_element("AUTO", "int-value", '+', 4, 0) +
           field_element("ODD", "xs:string", 'X', 3, 0) +
           field_element("SHORT", "xs:string", 'I', 2, 0) +
           "            </xs:sequence>\r\n"
           "          </xs:complexType>\r\n"
           "        </xs:element>\r\n"
           "      </xs:sequence>\r\n"
           "    </xs:complexType>\r\n"
           "  </xs:element>\r\n"
           "  <xs:simpleType name=\"string-10\">\r\n"
           "    <xs:restriction base=\"xs:string\">\r\n"
           "      <xs:maxLength value=\"10\"/>\r\n"
           "    </xs:restriction>\r\n"
           "  </xs:simpleType>\r\n" +
           typed("decimal-7-2-value", "decimal-7-2-or-empty") +
           restricted_or_empty("decimal-7-2-or-empty",
                               "          <xs:totalDigits value=\"7\"/>\r\n"
                               "          <xs:fractionDigits value=\"2\"/>\r\n") +
           "  <xs:simpleType name=\"empty\">\r\n"
           "    <xs:restriction base=\"xs:string\">\r\n"
           "      <xs:length value=\"0\"/>\r\n"
           "    </xs:restriction>\r\n"
           "  </xs:simpleType>\r\n" +
           typed("double-value", "double-or-empty") + or_empty("double-or-empty", "xs:double") +
           typed("int-value", "int-or-empty") + or_empty("int-or-empty", "xs:int") +
           typed("currency-value", "currency-or-empty") +
           restricted_or_empty("currency-or-empty",
                               "          <xs:fractionDigits value=\"4\"/>\r\n") +
           typed("date-value", "date-or-empty") + or_empty("date-or-empty", "xs:date") +
           typed("dateTime-value", "dateTime-or-empty") +
           or_empty("dateTime-or-empty", "xs:dateTime") +
           typed("boolean-value", "boolean-or-empty") + or_empty("boolean-or-empty", "xs:boolean") +
           typed("base64Binary-value", "xs:base64Binary") + "</xs:schema>\r\n";
}

} // namespace

// The table has no records, so the schema can come from the field descriptors alone, and the
// document is just its root element.
TEST(Schema, EveryFieldTypeIsDeclaredAsTheValueTheDocumentWrites)
{
    const ScratchDirectory dir;
    dir.write("t.dbf", build_table(every_type_table()));
    dir.write("korvane.ini", schema_settings);
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(dir.read("t.xsd"), every_type_schema());
    // The byte order mark stands before the declaration. The string literal ends after \xBF<,
    // where the < also ends the hexadecimal escape.
    EXPECT_EQ(dir.read("t.xml"),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + xsi_root + "</t>\r\n");
}

// The root element may name a schema only if that file is written too, so each case checks the
// start tag and the file together.
TEST(Schema, TheRootNamesTheSchemaBesideTheDocumentOnlyWhenOneIsWritten)
{
    struct RootCase {
        const char* what;
        std::string settings;
        // The path without its extension; .dbf, .xml and .xsd are added to it.
        std::string table;
        // The document's first lines after the mark, and the schema's name,
        // empty for none.
        std::string start;
        // Relative to the working directory, unlike the bare file name on the root element.
        std::string schema;
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    // The first case needs three forms of one name: A_B for the element, since & cannot stand in
    // an XML name; A&amp;B.xsd in the attribute, escaped and without the directory; and sub
    // dir/A&B.xsd for the file itself.
    const RootCase cases[] = {
        {"the schema's file name alone, escaped",
         "sub dir/A&B.dbf\r\nUTF-8\r\nWELL-FORMED\r\nSCHEMA\r\n", "sub dir/A&B",
         declaration + "<A_B" + xsi + " xsi:noNamespaceSchemaLocation=\"A&amp;B.xsd\">\r\n",
         "sub dir/A&B.xsd"},
        {"any line beginning SCHEMA, in any case",
         "t.dbf\r\nUTF-8\r\nWELL-FORMED\r\nschema=yes\r\n", "t", declaration + xsi_root, "t.xsd"},
        {"no SCHEMA line", "t.dbf\r\nUTF-8\r\nWELL-FORMED\r\n", "t", declaration + "<t>\r\n", ""},
        {"SCHEMA without the well-formed mode", "t.dbf\r\nUTF-8\r\nSCHEMA\r\n", "t",
         declaration + "<t>\r\n", ""},
    };
    for (const RootCase& c : cases) {
        const ScratchDirectory dir;
        dir.write(c.table + ".dbf", build_table(kunden_table()));
        dir.write("korvane.ini", c.settings);
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.standard_error;
        const std::string document = dir.read(c.table + ".xml").value_or("");
        // Skips the three bytes of the byte order mark and compares as much of the document as the
        // case gives.
        EXPECT_EQ(document.substr(3, c.start.size()), c.start) << c.what;
        if (c.schema.empty()) {
            EXPECT_FALSE(dir.exists(c.table + ".xsd")) << c.what;
        } else {
            // Finding the schema's start tag is enough here; its whole content is compared in the
            // test of every field type.
            EXPECT_NE(dir.read(c.schema).value_or("").find("<xs:schema "), std::string::npos)
                << c.what;
        }
    }
}

TEST(Schema, AnOlderSchemaIsReplacedWhole)
{
    const ScratchDirectory dir;
    dir.write("t.dbf", build_table(every_type_table()));
    dir.write("korvane.ini", schema_settings);
    // Over 20000 bytes, more than the new schema has. Had the new text been written over the start
    // of the old one without cutting it, a tail of x would remain and the comparison below would
    // fail.
    dir.write("t.xsd", "last night's schema, longer than nothing at all" + std::string(20000, 'x'));
    dir.write("t.xml", "last night's document");
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(dir.read("t.xsd"), every_type_schema());
    EXPECT_NE(dir.read("t.xml"), "last night's document");
    // Nothing is left beside them.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The table, the settings, the document and the schema. A temporary file left behind would be
    // a fifth.
    EXPECT_EQ(names.size(), 4U);
}

TEST(Schema, ASchemaThatCannotBeWrittenFailsTheRunAndKeepsTheOlderDocument)
{
    const ScratchDirectory dir;
    dir.write("t.dbf", build_table(kunden_table()));
    dir.write("korvane.ini", schema_settings);
    dir.write("t.xml", "last night's document");
    // A directory in the schema's place stops the write for every user, root included, which
    // permission bits would not do.
    fs::create_directory(dir.path() / "t.xsd");
    const ProcessResult result = run_korvane(dir.path());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(is_one_failure_line(result.standard_error)) << result.standard_error;
    // The cause between the two checked ends comes from the system and is left open.
    EXPECT_TRUE(result.standard_error.starts_with("korvane: cannot create output \"t.xsd\": "))
        << result.standard_error;
    EXPECT_TRUE(
        result.standard_error.ends_with("; the new document was not put in place either\r\n"))
        << result.standard_error;
    // The schema goes into place first, so its failure has to leave the older document untouched.
    EXPECT_EQ(dir.read("t.xml"), "last night's document");
    EXPECT_TRUE(fs::is_directory(dir.path() / "t.xsd"));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The directory t.xsd counts as one of the four, so neither the new document nor the new
    // schema was left under another name.
    EXPECT_EQ(names.size(), 4U);
}

// A link at the schema's name could lead the write into a file the run reads or is about to write.
// Each target must be recognised, named in the message and left with its bytes unchanged.
TEST(PosixSchema, TheSchemaNeverLeadsIntoTheInputsNorTheDocument)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX links";
    }
    struct LinkCase {
        const char* what;
        // Relative, so it is resolved from the directory that holds the link.
        std::string target;
        std::string message;
    };
    const LinkCase cases[] = {
        {"the table", "t.dbf", "cannot create output \"t.xsd\": it is the table \"t.dbf\""},
        {"the settings file", "korvane.ini",
         "cannot create output \"t.xsd\": it is the settings file \"korvane.ini\""},
        {"the document", "t.xml", "cannot create output \"t.xsd\": it is the document \"t.xml\""},
    };
    for (const LinkCase& c : cases) {
        const ScratchDirectory dir;
        const std::string table = build_table(kunden_table());
        dir.write("t.dbf", table);
        dir.write("korvane.ini", schema_settings);
        dir.write("t.xml", "last night's document");
        fs::create_symlink(c.target, dir.path() / "t.xsd");
        const ProcessResult result = run_korvane(dir.path());
        EXPECT_EQ(result.exit_status, 1) << c.what;
        // The message is compared whole: here the failure is the program's own finding, without a
        // system text in it.
        EXPECT_EQ(result.standard_error, "korvane: " + c.message + "\r\n") << c.what;
        EXPECT_EQ(dir.read("t.dbf"), table) << c.what;
        EXPECT_EQ(dir.read("korvane.ini"), schema_settings) << c.what;
        EXPECT_EQ(dir.read("t.xml"), "last night's document") << c.what;
    }
}

// A document given the name its schema takes is refused on the first run
// as on later ones, where neither file is there yet: the schema would be
// put in place and then replaced by its document.
TEST(Schema, ADocumentNamedAsItsSchemaIsRefused)
{
    const ScratchDirectory dir;
    dir.write("t.dbf", build_table(kunden_table()));
    // No korvane.ini exists, so the arguments alone give the mode, the schema, the output and the
    // table.
    const ProcessResult result = run_korvane_with_arguments(
        dir.path(), {"--well-formed", "--schema", "-o", "out.xsd", "t.dbf"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              "korvane: cannot create output \"out.xsd\": it is the document \"out.xsd\"\r\n");
    // Neither out.xsd nor a temporary file may remain, so the refusal has to leave nothing behind.
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"t.dbf"}));
}

// Checks that a run stopped halfway removes both of its new files and keeps both older ones, first
// with /proc in view and then, where possible, with it hidden.
TEST(PosixSchema, ARunEndedByASignalLeavesNeitherNewFile)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX signals";
    }
    // Without /proc both new files have names from the start, and both must
    // go; hiding it needs root and a mount namespace, and the binary run
    // directly.
    const char* wrapper = std::getenv("KORVANE_WRAPPER");
    // An unset wrapper variable and an empty one both mean that the binary is run directly.
    const bool can_hide_proc =
        !mount_namespace_refusal() && (wrapper == nullptr || *wrapper == '\0');
    for (const bool named : {false, true}) {
        // Drops this one pass; the pass with /proc in view has already counted, so the test is not
        // reported as skipped.
        if (named && !can_hide_proc) {
            continue;
        }
        const ScratchDirectory dir;
        // A table of endless records: the signal comes while the document
        // is written, after the schema's new file was made.
        write_endless_table(dir.path() / "t.dbf");
        dir.write("korvane.ini", schema_settings);
        // Older files under both names show that the stopped run replaced neither, which an empty
        // directory could not tell.
        dir.write("t.xml", "last night's document");
        dir.write("t.xsd", "last night's schema");
        ProcessLimits limits;
        limits.signal_when_writing = SIGTERM;
        limits.hide_proc = named;
        const ProcessResult result = run_korvane(dir.path(), limits);
        EXPECT_FALSE(result.timed_out) << named;
        // The usual status for a process ended by a signal: 128 plus its number, 143 for SIGTERM,
        // which is 15.
        EXPECT_EQ(result.exit_status, 128 + SIGTERM) << named << ": " << result.standard_error;
        EXPECT_EQ(dir.read("t.xml"), "last night's document") << named;
        EXPECT_EQ(dir.read("t.xsd"), "last night's schema") << named;
        // Compares the whole set of names, so a leftover file is shown by its name when this
        // fails.
        EXPECT_EQ(names_in(dir.path()),
                  (std::set<std::string>{"korvane.ini", "t.dbf", "t.xml", "t.xsd"}))
            << named;
    }
}

// Where no new file can be made in the directory, an older schema has to be overwritten in place.
// Without an older schema there is nothing to write into, so the run fails and the document stays
// as it was.
TEST(PosixSchema, InADirectoryThatRefusesNewFilesTheSchemaIsCopiedOverTheOlderOne)
{
    if (under_wine()) {
        GTEST_SKIP() << "POSIX permission bits";
    }
    // As root the run runs as nobody, for whom the mode 0555 counts.
    for (const bool older_schema : {true, false}) {
        const ScratchDirectory dir;
        // A directory below the scratch directory, so that the mode can be taken from it while its
        // parent stays as it is.
        const fs::path work = dir.path() / "work";
        // Made before the mode changes, because afterwards nothing can be created in `work`. The
        // mode 0555 is set on `work` alone and not on this directory inside it.
        const fs::path temporary = work / "tmp";
        fs::create_directories(temporary);
        dir.write("work/t.dbf", build_table(every_type_table()));
        dir.write("work/korvane.ini", schema_settings);
        dir.write("work/t.xml", "last night's document");
        if (older_schema) {
            dir.write("work/t.xsd", "last night's schema");
        }
        ProcessLimits limits;
        static_cast<void>(ordinary_place(dir.path(), limits));
        // Without write permission on the directory, names in it can be neither created nor
        // replaced, while files already there can still be written if their own mode allows it.
        // All inputs must therefore be in place by now.
        fs::permissions(work, fs::perms(0555));
        limits.environment = {{"TMPDIR", temporary.string()}};
        struct stat before {};
        ASSERT_EQ(::stat((work / "t.xml").c_str(), &before), 0);
        struct stat schema_before {};
        // The result is ignored because in the second pass there is no t.xsd; the inode is used
        // only when there was an older schema.
        static_cast<void>(::stat((work / "t.xsd").c_str(), &schema_before));
        const ProcessResult result = run_korvane(work, limits);
        // Gives the owner full access again before the next ASSERT can leave the test, as the
        // scratch directory cannot be emptied while `work` refuses changes.
        fs::permissions(work, fs::perms::owner_all, fs::perm_options::add);
        struct stat after {};
        ASSERT_EQ(::stat((work / "t.xml").c_str(), &after), 0);
        // The same inode in both passes: the document was written over in the first and left alone
        // in the second, but not swapped for a new file.
        EXPECT_EQ(after.st_ino, before.st_ino) << older_schema;
        if (older_schema) {
            EXPECT_EQ(result.exit_status, 0) << result.standard_error;
            EXPECT_EQ(dir.read("work/t.xsd"), every_type_schema());
            struct stat schema_after {};
            ASSERT_EQ(::stat((work / "t.xsd").c_str(), &schema_after), 0);
            // The new content under the old inode shows that the schema was copied into the
            // existing file.
            EXPECT_EQ(schema_after.st_ino, schema_before.st_ino);
            EXPECT_EQ(dir.read("work/t.xml"),
                      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + xsi_root +
                          "</t>\r\n");
        } else {
            // No schema can be made there, and the document waits for it.
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.standard_error,
                      "korvane: cannot create output \"t.xsd\": Permission denied; no schema was "
                      "written; the new document was not put in place either\r\n");
            EXPECT_EQ(dir.read("work/t.xml"), "last night's document");
            EXPECT_FALSE(dir.exists("work/t.xsd"));
        }
        // Whatever the run put into TMPDIR has to be gone afterwards, after a success as after a
        // failure.
        EXPECT_TRUE(fs::is_empty(temporary)) << older_schema;
    }
}
