// Every prefix of a few small tables, as a failed copy leaves them, converted
// end to end. The expectation comes from where the cut falls alone: inside
// the 32-byte header, inside the descriptors, or inside the records.
#include "dbf_builder.h"
#include "korvane_process.h"
#include "scratch_directory.h"
#include "test_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TruncationCase {
    const char* what;
    TablePlan plan;
    std::string version_line;
    // Offset of the terminator byte and of the first record.
    std::size_t terminator;
    std::size_t first_record;
    // The element of each record in table order; empty for a deleted one.
    std::vector<std::string> elements;
};

std::string record_element(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string element = "<RECORD>\r\n";
    for (const auto& [name, value] : fields) {
        element += "<" + name + ">" + value + "</" + name + ">\r\n";
    }
    return element + "</RECORD>\r\n";
}

std::string document(const std::vector<std::string>& elements, std::size_t records)
{
    std::string text;
    for (std::size_t i = 0; i < records; ++i) {
        text += elements[i];
    }
    return default_document(text);
}

std::vector<TruncationCase> truncation_cases()
{
    std::vector<TruncationCase> cases;

    TablePlan narrow;
    narrow.fields = {{"A", 3}, {"B", 2}};
    narrow.records = {make_record(narrow, ' ', {"x&y", "1"}), make_record(narrow, '*', {"del"}),
                      make_record(narrow, ' ', {"z", "22"})};
    cases.push_back({"narrow",
                     narrow,
                     "DBF Typ 3 0x03\r\n",
                     32 + 2 * 32,
                     32 + 2 * 32 + 1,
                     {record_element({{"A", "xandy"}, {"B", "1"}}), "",
                      record_element({{"A", "z"}, {"B", "22"}})}});

    TablePlan wide = narrow;
    wide.version = 4;
    wide.fields[0].name = "A_NAME_OF_MORE_THAN_ELEVEN";
    wide.header_length = 3; // not used in the wide form
    cases.push_back({"wide",
                     wide,
                     "DBF Typ 4 0x04\r\n",
                     68 + 2 * 48,
                     68 + 2 * 48 + 1,
                     {record_element({{"A_NAME_OF_MORE_THAN_ELEVEN", "xandy"}, {"B", "1"}}), "",
                      record_element({{"A_NAME_OF_MORE_THAN_ELEVEN", "z"}, {"B", "22"}})}});

    // Bytes between the terminator and the records, no end marker, the last
    // record deleted.
    TablePlan gap;
    gap.version = 0x30;
    gap.fields = {{"C", 2}};
    gap.gap = std::string(5, '\0');
    gap.end_marker = false;
    gap.records = {make_record(gap, ' ', {"ab"}), make_record(gap, ' ', {"c"}),
                   make_record(gap, '*', {"dd"})};
    cases.push_back({"backlink gap",
                     gap,
                     "DBF Typ 48 0x30\r\n",
                     32 + 32,
                     32 + 32 + 1 + 5,
                     {record_element({{"C", "ab"}}), record_element({{"C", "c"}}), ""}});
    return cases;
}

void expect_one_failure_line(const ProcessResult& result, const std::string& mentions,
                             const std::string& where)
{
    EXPECT_EQ(result.exit_status, 1) << where;
    EXPECT_TRUE(is_one_failure_line(result.standard_error)) << where << result.standard_error;
    EXPECT_NE(result.standard_error.find(mentions), std::string::npos)
        << where << result.standard_error;
}

} // namespace

TEST(Truncation, EveryPrefixConvertsOrFailsAsDocumented)
{
    for (const TruncationCase& c : truncation_cases()) {
        const std::string table = build_table(c.plan);
        std::size_t record_length = 1;
        for (const FieldPlan& field : c.plan.fields) {
            record_length += field.length;
        }
        const std::size_t counted = c.plan.records.size();
        for (std::size_t cut = 0; cut <= table.size(); ++cut) {
            const std::string where =
                std::string(c.what) + ", first " + std::to_string(cut) + " bytes: ";
            const std::string prefix = table.substr(0, cut);
            ScratchDirectory dir;
            dir.write(".dbf", prefix);
            const ProcessResult result = run_korvane(dir.path());
            EXPECT_EQ(dir.read(".dbf"), prefix) << where;

            if (cut < 32) {
                // An empty file can have been anything; a cut one began as a table.
                expect_one_failure_line(result,
                                        cut == 0 ? "is not a dBASE table: the file is empty"
                                                 : "is shorter than its 32-byte header",
                                        where);
                EXPECT_EQ(result.standard_output, "") << where;
                EXPECT_FALSE(dir.exists(".xml")) << where;
                continue;
            }
            EXPECT_EQ(result.standard_output, c.version_line) << where;
            if (cut <= c.terminator) {
                expect_one_failure_line(result, "ends inside its field descriptors", where);
                EXPECT_FALSE(dir.exists(".xml")) << where;
                continue;
            }
            const std::size_t complete =
                cut < c.first_record ? 0
                                     : std::min((cut - c.first_record) / record_length, counted);
            EXPECT_EQ(dir.read(".xml"), document(c.elements, complete)) << where;
            if (complete == counted) {
                EXPECT_EQ(result.exit_status, 0) << where << result.standard_error;
                EXPECT_EQ(result.standard_error, "") << where;
            } else {
                expect_one_failure_line(result,
                                        "ends after " + std::to_string(complete) + " of " +
                                            std::to_string(counted) + " counted records",
                                        where);
            }
        }
    }
}
