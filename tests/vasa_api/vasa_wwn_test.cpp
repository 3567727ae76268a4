/*
 * Checks that WWN text is rewritten in place to plain hexadecimal. One test runs format_wwn over a
 * table of inputs and expected results. The other fills a list of host initiators, passes the
 * whole list to format_host_initiator and compares the fields afterwards, so it shows which fields
 * of an entry are rewritten and which keep their text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vasa_func_helper/vasa_wwn.h"

namespace {

TEST(Wwn, FormatTable) {
    // Each row is the input, then the expected text. For text made of digits only, the length
    // decides: "255" is read as decimal and gives "ff", while "0000000000000255" has sixteen
    // digits and stays as it is.
    const std::pair<const char *, const char *> table[] = {
        // Decimal forms become hexadecimal.
        {"255", "ff"},
        {"0", "0"},
        {"2377900720055792726", "2100001b32123456"},
        {"5766297885773664820", "500601603ea01234"},
        {"18446744073709551615", "ffffffffffffffff"},
        {"000255", "ff"},
        // Too large for 64 bits: not a number this code can rewrite.
        {"18446744073709551616", "18446744073709551616"},
        {"99999999999999999999999", "99999999999999999999999"},
        // Sixteen digits are already a hexadecimal WWN, letters or not.
        {"5000000000000001", "5000000000000001"},
        {"2100001132123456", "2100001132123456"},
        {"0000000000000255", "0000000000000255"},
        // Hexadecimal with letters stays; separators go; letter case stays.
        {"2100001B32123456", "2100001B32123456"},
        {"21:00:00:1b:32:12:34:56", "2100001b32123456"},
        {"50:06:01:60:3E:A0:12:34", "500601603EA01234"},
        {"20:00:00:00:00:00:00:01", "2000000000000001"},
        {"::", ""},
        // Nothing to rewrite.
        {"", ""},
    };
    for (const auto &row : table) {
        // format_wwn changes its argument, so each row works on a copy.
        std::string wwn = row.first;
        format_wwn(wwn);
        EXPECT_EQ(wwn, row.second) << '"' << row.first << '"';
    }
}

TEST(Wwn, HostInitiatorsPortThenNodeOthersUntouched) {
    std::vector<Vasa_HostInitiatorInfo> list(3);
    list[0].portWwn = "255";
    list[0].nodeWwn = "20:00:00:1b:32:12:34:56";
    list[0].iscsiIdentifier = "iqn.1998-01.com.example:esx";
    // The colon is deliberate: treated as a WWN, this value would come back as "1234".
    list[0].uniqueId = "12:34";
    list[1].iscsiIdentifier = "iqn.1998-01.com.example:other";
    list[2].portWwn = "5000000000000001";
    list[2].nodeWwn = "2377900720055792726";
    format_host_initiator(list);
    EXPECT_EQ(list[0].portWwn, "ff");
    EXPECT_EQ(list[0].nodeWwn, "2000001b32123456");
    EXPECT_EQ(list[0].iscsiIdentifier, "iqn.1998-01.com.example:esx");
    EXPECT_EQ(list[0].uniqueId, "12:34");
    EXPECT_EQ(list[1].portWwn, "");
    EXPECT_EQ(list[1].nodeWwn, "");
    EXPECT_EQ(list[1].iscsiIdentifier, "iqn.1998-01.com.example:other");
    EXPECT_EQ(list[2].portWwn, "5000000000000001");
    EXPECT_EQ(list[2].nodeWwn, "2100001b32123456");
}

}  // namespace
