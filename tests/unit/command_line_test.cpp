#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads `words` as the command line after the program's name.
CommandLine read_words(const std::vector<const char*>& words)
{
    std::vector<const char*> argv = {"korvane"};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.push_back(nullptr);
    return read_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

} // namespace

TEST(ReadCommandLine, TellsRequestsTablesAndUsageApart)
{
    struct RequestCase {
        std::vector<const char*> words;
        CommandRequest request;
        std::vector<std::string> tables;
    };
    const RequestCase cases[] = {
        {{}, CommandRequest::run, {}},
        {{"--version"}, CommandRequest::version, {}},
        {{"--help"}, CommandRequest::help, {}},
        {{"-h"}, CommandRequest::help, {}},
        {{"--version", "--help"}, CommandRequest::help, {}},
        {{"x", "--version"}, CommandRequest::version, {"x"}},
        {{"a.dbf", "b"}, CommandRequest::run, {"a.dbf", "b"}},
        {{"--", "-a.dbf", "--help"}, CommandRequest::run, {"-a.dbf", "--help"}},
        {{"--Version"}, CommandRequest::usage, {}},
        {{"--version "}, CommandRequest::usage, {}},
        {{"-version"}, CommandRequest::usage, {}},
        {{"-"}, CommandRequest::usage, {}},
        {{"--help=1"}, CommandRequest::usage, {}},
        {{""}, CommandRequest::usage, {}},
        {{"-o"}, CommandRequest::usage, {}},
        {{"-o", "x.xml", "a", "b"}, CommandRequest::usage, {"a", "b"}},
        {{"-o", "x.xml", "--output-dir", "d", "a"}, CommandRequest::usage, {}},
        {{"--label", "UTF8", "a"}, CommandRequest::usage, {}},
        {{"--code-page=", "a"}, CommandRequest::usage, {}},
        {{"--output-dir", "d", "a", "b"}, CommandRequest::run, {"a", "b"}},
        {{"-o", "-", "a"}, CommandRequest::run, {"a"}},
    };
    for (const RequestCase& c : cases) {
        const CommandLine line = read_words(c.words);
        const std::string shown = c.words.empty() ? "" : c.words.front();
        EXPECT_EQ(line.request, c.request) << shown << " of " << c.words.size();
        if (c.request != CommandRequest::usage) {
            EXPECT_EQ(line.tables, c.tables) << shown;
            EXPECT_TRUE(line.problem.empty()) << shown;
        } else {
            EXPECT_FALSE(line.problem.empty()) << shown;
        }
    }
}

TEST(ReadCommandLine, OptionsTakeTheirValuesInEitherForm)
{
    const CommandLine line =
        read_words({"--well-formed", "--code-page", "850", "--label=utf-8", "--record", "kunde",
                    "--bom", "--schema", "--check", "--output=out.xml", "t"});
    ASSERT_EQ(line.request, CommandRequest::run);
    const RunOptions& options = line.run.options;
    EXPECT_TRUE(options.well_formed);
    EXPECT_TRUE(options.write_schema);
    EXPECT_TRUE(options.write_bom);
    EXPECT_EQ(options.code_page, "850");
    EXPECT_EQ(options.label, "UTF-8");
    EXPECT_EQ(options.record_tag, "kunde");
    EXPECT_TRUE(line.run.check);
    EXPECT_EQ(line.run.output, "out.xml");
    EXPECT_FALSE(line.run.one_of_several);
}

TEST(WorseStatus, FailureThenLossesThenSuccess)
{
    EXPECT_EQ(worse_status(0, 3), 3);
    EXPECT_EQ(worse_status(3, 0), 3);
    EXPECT_EQ(worse_status(3, 1), 1);
    EXPECT_EQ(worse_status(1, 3), 1);
    EXPECT_EQ(worse_status(0, 0), 0);
}

TEST(CommandText, EveryLineEndsInCrLf)
{
    for (const std::string& text : {version_text(), help_text(), usage_text()}) {
        ASSERT_GE(text.size(), 2U);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            EXPECT_EQ(text[at - 1], '\r') << at;
        }
    }
}

// Each option does what its settings line does, through the line's own
// handling, and only that line's: a record name holding ".dbf" names no
// table.
TEST(ApplyRunOptions, EachOptionDoesWhatItsLineDoes)
{
    RunOptions options;
    options.well_formed = true;
    options.write_schema = true;
    options.code_page = "cp850 ";
    options.label = "windows-1252";
    options.record_tag = "kunde.dbf";
    RunSettings settings;
    apply_run_options(options, settings);
    EXPECT_TRUE(settings.well_formed);
    EXPECT_TRUE(settings.write_schema);
    EXPECT_EQ(settings.code_page, "CP850");
    EXPECT_EQ(settings.encoding, "windows-1252");
    EXPECT_FALSE(settings.write_bom);
    EXPECT_EQ(settings.record_tag, "KUNDE.DBF");
    EXPECT_EQ(settings.table_base, "");

    RunSettings utf8;
    utf8.encoding = "UTF-8";
    utf8.write_bom = true;
    RunOptions default_label;
    default_label.label = "windows-1250";
    apply_run_options(default_label, utf8);
    // The label is the default again; the mark stays, as after a UTF-8 line.
    EXPECT_EQ(utf8.encoding, "*");
    EXPECT_TRUE(utf8.write_bom);
}
