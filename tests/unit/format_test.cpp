/*
 * Holds the version-byte predicates of the table format to a truth table. The first test walks
 * that table beside known_versions and expects the listed answer from each predicate; the second
 * takes the byte values that known_versions leaves out and expects false from them. A version
 * added to known_versions therefore needs a row here, at the same position.
 */
#include "table/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// What each predicate of format.h says about one version byte.
struct VersionCase {
    std::uint8_t version;
    bool foxpro;
    // Narrower than foxpro: 0x30 to 0x32 set both, 0xF5 and 0xFB set foxpro alone.
    bool visual_foxpro;
    bool dbase7;
    // has_wide_descriptors as the documents have always read tables, and by
    // the rule of every table.
    bool wide_always;
    // Differs from wide_always in one row, 0x8C, which is wide only when has_wide_descriptors is
    // passed true.
    bool wide_every_table;
    bool dbase3_memo;
};

} // namespace

TEST(TableFormat, EachVersionByteSaysWhatItsTableIs)
{
    // Rows stand in the order of known_versions, since the loop pairs the two by index.
    const VersionCase cases[] = {
        {0x02, false, false, false, false, false, false},
        {0x03, false, false, false, false, false, false},
        {0x04, false, false, true, true, true, false},
        {0x05, false, false, false, false, false, false},
        {0x07, false, false, false, false, false, false},
        {0x30, true, true, false, false, false, false},
        {0x31, true, true, false, false, false, false},
        {0x32, true, true, false, false, false, false},
        {0x43, false, false, false, false, false, false},
        {0x63, false, false, false, false, false, false},
        {0x7B, false, false, false, true, true, false},
        {0x83, false, false, false, false, false, true},
        {0x8B, false, false, false, false, false, false},
        {0x8C, false, false, true, false, true, false},
        {0x8E, false, false, false, false, false, false},
        {0xB3, false, false, false, false, false, false},
        {0xCB, false, false, false, false, false, false},
        {0xE5, false, false, false, false, false, false},
        {0xF5, true, false, false, false, false, false},
        {0xFB, true, false, false, false, false, false},
    };
    // Fatal, so that a missing row ends the test before the loop reads past the end of cases.
    ASSERT_EQ(std::size(cases), known_versions.size());
    for (std::size_t at = 0; at < known_versions.size(); ++at) {
        const VersionCase& c = cases[at];
        EXPECT_EQ(known_versions[at], c.version) << at;
        // The int in the message makes a failure print a number; a uint8_t would stream as a
        // character.
        EXPECT_EQ(is_foxpro_version(c.version), c.foxpro) << int{c.version};
        EXPECT_EQ(is_visual_foxpro_version(c.version), c.visual_foxpro) << int{c.version};
        EXPECT_EQ(is_dbase7_version(c.version), c.dbase7) << int{c.version};
        EXPECT_EQ(has_wide_descriptors(c.version, false), c.wide_always) << int{c.version};
        EXPECT_EQ(has_wide_descriptors(c.version, true), c.wide_every_table) << int{c.version};
        EXPECT_EQ(has_dbase3_memo(c.version), c.dbase3_memo) << int{c.version};
    }
}

TEST(TableFormat, AByteThatIsNoVersionIsNoneOfThem)
{
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        const auto version = static_cast<std::uint8_t>(byte);
        if (std::find(known_versions.begin(), known_versions.end(), version) !=
            known_versions.end()) {
            continue;
        }
        EXPECT_FALSE(is_foxpro_version(version)) << byte;
        EXPECT_FALSE(is_visual_foxpro_version(version)) << byte;
        EXPECT_FALSE(is_dbase7_version(version)) << byte;
        EXPECT_FALSE(has_wide_descriptors(version, true)) << byte;
        EXPECT_FALSE(has_dbase3_memo(version)) << byte;
    }
}
