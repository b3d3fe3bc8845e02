/*
 * Checks ReadDeviceList, which turns a device list answer into the EUIs to keep, whether they
 * replace the current list, and a status text. The cases fix how totalCount, given as a string or
 * a number, bounds the entries read, and how short, empty or malformed answers are reported.
 */
#include <gtest/gtest.h>

#include "netserver/devicelist.h"

namespace {

struct ListCase {
    const char *name;
    std::string answer;
    bool replaceList;
    std::vector<std::string> devEuis;
    std::string statusText;
};

class DeviceListTest : public testing::TestWithParam<ListCase> {};

TEST_P(DeviceListTest, ReadsNoFurtherThanTheAnswerHolds)
{
    const DeviceListReading reading = ReadDeviceList(GetParam().answer);
    EXPECT_EQ(reading.replaceList, GetParam().replaceList);
    EXPECT_EQ(reading.devEuis, GetParam().devEuis);
    EXPECT_EQ(reading.statusText, GetParam().statusText);
}

// Three entries, the first carrying an extra name field that does not reach the result.
const std::string kThree =
    R"("result":[{"devEUI":"0102030405060708","name":"a"},{"devEUI":"1112131415161718"},{"devEUI":"2122232425262728"}])";

// At most totalCount entries are taken, so a count of 2 keeps two of three; a higher count keeps
// all entries with an Only N of M text, and a count past the 64-bit range is held at
// 9223372036854775807. Entries with an empty or non-string devEUI, or that are not objects, are
// skipped but still meet the count. A zero or negative count keeps the current list; bad JSON, or
// a count missing, not all digits or fractional, gives an error text.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeviceListTest,
    testing::Values(
        ListCase{"CountAsString", R"({"totalCount":"3",)" + kThree + "}", true,
                 {"0102030405060708", "1112131415161718", "2122232425262728"}, ""},
        ListCase{"CountAsNumber", R"({"totalCount":3,)" + kThree + "}", true,
                 {"0102030405060708", "1112131415161718", "2122232425262728"}, ""},
        ListCase{"CountBelowEntries", R"({"totalCount":"2",)" + kThree + "}", true,
                 {"0102030405060708", "1112131415161718"}, ""},
        ListCase{"CountAboveEntries", R"({"totalCount":"1500",)" + kThree + "}", true,
                 {"0102030405060708", "1112131415161718", "2122232425262728"}, "Only 3 of 1500 devices listed"},
        ListCase{"CountBeyondAnyInteger", R"({"totalCount":"99999999999999999999",)" + kThree + "}", true,
                 {"0102030405060708", "1112131415161718", "2122232425262728"},
                 "Only 3 of 9223372036854775807 devices listed"},
        ListCase{"NoResult", R"({"totalCount":"2"})", true, {}, "Only 0 of 2 devices listed"},
        ListCase{"EmptyAndOddEntriesSkipped",
                 R"({"totalCount":"4","result":[{"devEUI":""},{"devEUI":7},"x",{"devEUI":"0102030405060708"}]})", true,
                 {"0102030405060708"}, ""},
        ListCase{"CountZero", R"({"totalCount":"0","result":[]})", false, {}, ""},
        ListCase{"CountNegative", R"({"totalCount":-1,)" + kThree + "}", false, {}, ""},
        ListCase{"NotJson", "<html>Bad Gateway</html>", false, {}, "Device list answer is not JSON"},
        ListCase{"CutShort", R"({"totalCount":"3","result":[{"devE)", false, {}, "Device list answer is not JSON"},
        ListCase{"NoCount", "{" + kThree + "}", false, {}, "Device list answer has no totalCount"},
        ListCase{"CountNotDigits", R"({"totalCount":"3x",)" + kThree + "}", false, {},
                 "Device list answer has no totalCount"},
        ListCase{"CountFraction", R"({"totalCount":2.5,)" + kThree + "}", false, {},
                 "Device list answer has no totalCount"},
        ListCase{"NotAnObject", "[1,2]", false, {}, "Device list answer has no totalCount"}),
    [](const testing::TestParamInfo<ListCase> &info) { return info.param.name; });

} // namespace
