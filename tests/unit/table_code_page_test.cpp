// Which code page the well-formed mode reads a table's texts in: a CODEPAGE=
// line, then the .cpg file beside the table, then the dBASE 7 driver name,
// then the language driver byte, else each text on its own.
#include "scratch_directory.h"
#include "table/table_code_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Page = std::optional<CodePage>;

TableLayout layout_of(std::uint8_t version, std::uint8_t driver, const std::string& driver_name)
{
    TableLayout layout;
    layout.version = version;
    layout.language_driver = driver;
    layout.language_driver_name = driver_name;
    return layout;
}

struct ResolutionCase {
    const char* what;
    Page named;
    Page from_file;
    std::uint8_t version;
    std::uint8_t driver;
    std::string driver_name;
    DocumentEncoding encoding;
    // The page the texts are read in, and whether a text that is valid
    // UTF-8 is read as UTF-8 instead.
    CodePage page;
    bool utf8_when_valid;
};

} // namespace

TEST(TableCodePage, TheFirstThatNamesAPageDecides)
{
    constexpr auto utf8_label = DocumentEncoding::utf8;
    constexpr auto label_1250 = DocumentEncoding::windows_1250;
    const ResolutionCase cases[] = {
        {"CODEPAGE= before everything", CodePage::cp866, CodePage::windows_1252, 4, 0x03,
         "DB437US0", utf8_label, CodePage::cp866, false},
        {"CODEPAGE=UTF-8 reads every text as UTF-8", CodePage::utf8, std::nullopt, 3, 0x26, "",
         utf8_label, CodePage::utf8, false},
        {".cpg before the driver name", std::nullopt, CodePage::cp850, 4, 0x03, "DB866RU0",
         utf8_label, CodePage::cp850, false},
        {".cpg before the driver byte", std::nullopt, CodePage::utf8, 3, 0x26, "", label_1250,
         CodePage::utf8, false},
        {"driver name of version 4 before the byte", std::nullopt, std::nullopt, 0x04, 0x03,
         "DB866RU0", utf8_label, CodePage::cp866, false},
        {"driver name of version 0x8C before the byte", std::nullopt, std::nullopt, 0x8C, 0x26,
         "DBWINUS0", utf8_label, CodePage::windows_1252, false},
        {"driver name naming no page: the byte", std::nullopt, std::nullopt, 0x04, 0x26, "XYZ",
         utf8_label, CodePage::cp866, false},
        {"driver name with an unknown number: the byte", std::nullopt, std::nullopt, 0x04, 0x03,
         "DB999XX0", utf8_label, CodePage::windows_1252, false},
        {"a name in a narrow table is not read", std::nullopt, std::nullopt, 0x03, 0x03, "DB866RU0",
         utf8_label, CodePage::windows_1252, false},
        {"nor in version 0x7B", std::nullopt, std::nullopt, 0x7B, 0x03, "DB866RU0", utf8_label,
         CodePage::windows_1252, false},
        {"driver byte 0x26", std::nullopt, std::nullopt, 3, 0x26, "", utf8_label, CodePage::cp866,
         false},
        {"driver byte 0x4D", std::nullopt, std::nullopt, 3, 0x4D, "", label_1250, CodePage::cp936,
         false},
        {"driver byte 0xC8", std::nullopt, std::nullopt, 3, 0xC8, "", utf8_label,
         CodePage::windows_1250, false},
        {"byte 0 under UTF-8: UTF-8 or windows-1252", std::nullopt, std::nullopt, 3, 0, "",
         utf8_label, CodePage::windows_1252, true},
        {"byte 0 under windows-1252", std::nullopt, std::nullopt, 3, 0, "",
         DocumentEncoding::windows_1252, CodePage::windows_1252, true},
        {"byte 0 under windows-1250: the label's page", std::nullopt, std::nullopt, 3, 0, "",
         label_1250, CodePage::windows_1250, true},
        {"an unknown byte is byte 0", std::nullopt, std::nullopt, 3, 0xF0, "", label_1250,
         CodePage::windows_1250, true},
        {"dBASE 7 with neither name nor byte", std::nullopt, std::nullopt, 0x04, 0, "", utf8_label,
         CodePage::windows_1252, true},
    };
    for (const ResolutionCase& c : cases) {
        const Decoding decoding = table_decoding(
            c.named, c.from_file, layout_of(c.version, c.driver, c.driver_name), c.encoding);
        EXPECT_EQ(decoding.code_page, c.page) << c.what;
        EXPECT_EQ(decoding.utf8_when_valid, c.utf8_when_valid) << c.what;
    }
}

TEST(TableCodePage, TheFirstLineOfACpgFileAsGisToolsWriteIt)
{
    const std::pair<std::string, Page> cases[] = {
        {"UTF-8", CodePage::utf8},
        {"utf8\r\n", CodePage::utf8},
        {"1252", CodePage::windows_1252},
        {"ANSI 1252\r\n", CodePage::windows_1252},
        {"CP1252\n", CodePage::windows_1252},
        {"windows-1252", CodePage::windows_1252},
        {"oem 866", CodePage::cp866},
        {"ISO-8859-1", CodePage::iso_8859_1},
        {"8859-1", CodePage::iso_8859_1},
        {"88591", CodePage::iso_8859_1},
        {"\xEF\xBB\xBFUTF-8\r\n", CodePage::utf8},
        {"  1251  \r\n", CodePage::windows_1251},
        {"866\r\nUTF-8\r\n", CodePage::cp866},
        {"", std::nullopt},
        {"\r\nUTF-8", std::nullopt},
        {"EBCDIC", std::nullopt},
        {"12345", std::nullopt},
        {"ANSI", std::nullopt},
    };
    const ScratchDirectory dir;
    const std::string path = (dir.path() / "t.cpg").string();
    for (const auto& [text, page] : cases) {
        dir.write("t.cpg", text);
        EXPECT_EQ(code_page_of_file(path), page) << text;
    }
}

TEST(TableCodePage, AMissingCpgFileNamesNoPage)
{
    const ScratchDirectory dir;
    EXPECT_EQ(code_page_of_file((dir.path() / "t.cpg").string()), std::nullopt);
}

namespace {

// A .cpg name that is there but is no stored file, and how the test makes
// it.
struct NotAFileCase {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
};

// Lets a read of the FIFO `path` that is waiting for a writer go on, by
// opening its other end and closing it again, so that the read meets the
// end at once.
void release_fifo_reader([[maybe_unused]] const std::filesystem::path& path)
{
#ifndef _WIN32
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        ::close(writer);
    }
#endif
}

} // namespace

TEST(TableCodePage, ACpgNameThatIsNoFileNamesNoPageAndIsNotOpened)
{
    std::vector<NotAFileCase> cases = {{"a directory", [](const std::filesystem::path& path) {
                                            std::filesystem::create_directory(path);
                                        }}};
#ifndef _WIN32
    cases.push_back({"a FIFO that no program writes", [](const std::filesystem::path& path) {
                         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                     }});
    cases.push_back({"a link to a device", [](const std::filesystem::path& path) {
                         std::filesystem::create_symlink("/dev/zero", path);
                     }});
#endif
    for (const NotAFileCase& c : cases) {
        const ScratchDirectory dir;
        const std::filesystem::path path = dir.path() / "t.cpg";
        c.make(path);
        // Opening a FIFO waits for a writer: the read is given a few
        // seconds, then let go, so that a hang fails the case alone.
        std::future<Page> page =
            std::async(std::launch::async, [&] { return code_page_of_file(path.string()); });
        const bool in_time = page.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!in_time) {
            release_fifo_reader(path);
        }
        EXPECT_TRUE(in_time) << c.what;
        EXPECT_EQ(page.get(), std::nullopt) << c.what;
    }
}
