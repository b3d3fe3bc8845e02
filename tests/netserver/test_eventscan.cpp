/*
 * Checks ScanEvents, which turns a device event answer into numbered display lines: type, time and
 * data bytes in hex, with any error text in angle brackets. The cases cover which time is shown,
 * null and missing fields, tolerant Base64, objects run together without line breaks, and answers
 * cut short; none of them may set failed.
 */
#include <gtest/gtest.h>

#include "emulator/netserver/deviceapi.h"
#include "netserver/eventscan.h"

namespace {

const std::string kEui = "0102030405060708";
const std::string kTime1 = "2024-05-14T09:21:07.123456Z";
const std::string kTime2 = "2024-05-14T09:31:07.654321Z";

struct ScanCase {
    const char *name;
    std::string answer;
    std::vector<std::string> lines;
};

class EventScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(EventScanTest, GivesTheLinesInInsertionOrder)
{
    const EventScan scan = ScanEvents(GetParam().answer);
    EXPECT_FALSE(scan.failed);
    EXPECT_EQ(scan.lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EventScanTest,
    testing::Values(
        // As the server sends them: no gateway time without GPS, no bytes as "".
        ScanCase{"NoGatewayTimeGivesPublishedAt",
                 emu::UplinkEvent(kEui, kTime1, "", 1) + "\n" + emu::UplinkEvent(kEui, kTime2, "AQI=", 2) + "\n",
                 {"1. up  " + kTime1 + "   ", "2. up  " + kTime2 + "  01 02  "}},
        ScanCase{"GatewayTimeWins", emu::UplinkEvent(kEui, kTime2, "AQI=", 2, kTime1) + "\n",
                 {"1. up  " + kTime1 + "  01 02  "}},
        ScanCase{"NullThenData",
                 R"({"result":{"type":"up","time":"T1","data":null}})"
                 R"({"result":{"type":"up","time":"T2","data":"AQI="}})",
                 {"1. up  T1  NULL ", "2. up  T2  01 02  "}},
        ScanCase{"NextEventsPublishedAtIsNotTaken",
                 R"({"result":{"type":"up","time":null,"data":"AQ=="}})"
                 R"({"result":{"type":"join","publishedAt":"P"}})",
                 {"1. up  NULL  01  ", "2. join  P   "}},
        ScanCase{"ErrorEvent", emu::ErrorEvent(kEui, kTime1, "codec failed") + "\n",
                 {"1. error  " + kTime1 + "   <codec failed>"}},
        ScanCase{"JoinEvent", emu::JoinEvent(kEui, kTime1) + "\n", {"1. join  " + kTime1 + "   "}},
        ScanCase{"NoResult", R"({"error":"stream closed","code":1})", {}},
        ScanCase{"Empty", "", {}},
        ScanCase{"BadBase64", R"({"result":{"type":"up","time":"T","data":"AQ*="}})", {"1. up  T  Extract Dada Error "}},
        ScanCase{"MissingPadding", R"({"result":{"type":"up","time":"T","data":"AQI"}})", {"1. up  T  01 02  "}},
        ScanCase{"TimeNull", R"({"result":{"type":"up","time":null,"data":"AQ=="}})", {"1. up  NULL  01  "}},
        ScanCase{"SpacesOnlyLineKeepsItsNumber",
                 R"({"result":{"type":"","publishedAt":""}}{"result":{"type":"join","publishedAt":"P"}})",
                 {"2. join  P   "}},
        ScanCase{"CutShortInsideData", R"({"result":{"type":"up","time":"T","data":"AQ)", {"1. up  T   "}},
        ScanCase{"CutShortAfterResult", R"({"result)", {}}),
    [](const testing::TestParamInfo<ScanCase> &info) { return info.param.name; });

} // namespace
