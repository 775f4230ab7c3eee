// The command line end to end: "--version" and "--help" as the single
// argument answer and end without touching korvane.ini or the table; any
// other command line converts as none does.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The project's version, as the build names it.
const std::string version_output = std::string("korvane ") + KORVANE_PROJECT_VERSION + "\r\n";

const std::string help_output =
    "Usage: korvane\r\n"
    "\r\n"
    "Converts one dBASE table into one XML document. korvane takes no arguments:\r\n"
    "it reads korvane.ini in the current directory, whose line such as Kunden.dbf\r\n"
    "names the table, prints the table's version line (DBF Typ 3 0x03) and writes\r\n"
    "the document beside the table (Kunden.xml). On failure it prints one line\r\n"
    "beginning with \"korvane: \" on standard error and ends with exit status 1.\r\n"
    "\r\n"
    "  korvane --version   print the version and end\r\n"
    "  korvane --help      print this text and end\r\n"
    "\r\n"
    "The manual: man korvane; on Windows README.txt beside korvane.exe.\r\n";

struct CommandCase {
    const char* what;
    std::vector<std::string> arguments;
    // Standard output; the conversion's version line where it runs.
    std::string output;
    // Whether Kunden.xml is written.
    bool converts;
};

} // namespace

TEST(CommandLine, VersionAndHelpOnlyAsTheSingleArgument)
{
    const std::string converted = "DBF Typ 3 0x03\r\n";
    const CommandCase cases[] = {
        {"no argument", {}, converted, true},
        {"--version", {"--version"}, version_output, false},
        {"--help", {"--help"}, help_output, false},
        {"--version and another", {"--version", "x"}, converted, true},
        {"another and --help", {"x", "--help"}, converted, true},
        {"--version twice", {"--version", "--version"}, converted, true},
        {"a stray argument", {"/q"}, converted, true},
        {"-v", {"-v"}, converted, true},
        {"-h", {"-h"}, converted, true},
        {"/?", {"/?"}, converted, true},
        {"upper case", {"--VERSION"}, converted, true},
        {"with a value", {"--version=1"}, converted, true},
        {"an empty argument", {""}, converted, true},
    };
    const std::string table = build_table(kunden_table());
    for (const CommandCase& c : cases) {
        ScratchDirectory dir;
        dir.write("korvane.ini", "Kunden.dbf\r\n");
        dir.write("Kunden.dbf", table);
        const ProcessResult result = run_korvane_with_arguments(dir.path(), c.arguments);
        EXPECT_EQ(result.exit_status, 0) << c.what;
        EXPECT_EQ(result.standard_output, c.output) << c.what;
        EXPECT_EQ(result.standard_error, "") << c.what;
        EXPECT_EQ(dir.exists("Kunden.xml"), c.converts) << c.what;
        EXPECT_EQ(dir.read("Kunden.dbf"), table) << c.what;
    }
}

// Neither request looks at korvane.ini: one that would fail the run (a
// directory) leaves their answers as they are.
TEST(CommandLine, VersionAndHelpDoNotReadTheSettingsFile)
{
    for (const std::string& argument : {std::string("--version"), std::string("--help")}) {
        ScratchDirectory dir;
        dir.write("korvane.ini/x", "");
        const ProcessResult result = run_korvane_with_arguments(dir.path(), {argument});
        EXPECT_EQ(result.exit_status, 0) << argument;
        EXPECT_EQ(result.standard_output, argument == "--version" ? version_output : help_output);
        EXPECT_EQ(result.standard_error, "") << argument;
    }
}
