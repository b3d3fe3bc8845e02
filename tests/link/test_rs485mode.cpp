// The RS-485 record as the user's wish changes it, and how its texts read.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "link/rs485mode.h"

namespace {

constexpr __u32 kOn = SER_RS485_ENABLED;
constexpr __u32 kRtsOnSend = SER_RS485_RTS_ON_SEND;
constexpr __u32 kRtsAfterSend = SER_RS485_RTS_AFTER_SEND;
// Flags a driver or the device tree sets, which no wish of this program touches.
constexpr __u32 kDriverFlags = SER_RS485_RX_DURING_TX | SER_RS485_TERMINATE_BUS | SER_RS485_ADDRB;

// A zero-initialised record with only the flags and the two RTS delays set; the addresses stay 0
// unless Addressed sets them.
serial_rs485 Record(__u32 flags, __u32 before = 0, __u32 after = 0)
{
    serial_rs485 record{};
    record.flags = flags;
    record.delay_rts_before_send = before;
    record.delay_rts_after_send = after;
    return record;
}

// Unset parts of a wish mean the found value is kept. The braced return fills mode, RTS level,
// then the delays before and after send, in that order.
Rs485Wish Wish(Rs485Switch mode, std::optional<bool> high = {}, std::optional<uint32_t> before = {},
               std::optional<uint32_t> after = {})
{
    return {mode, high, before, after};
}

struct RecordCase {
    std::string name;
    serial_rs485 found;
    Rs485Wish wish;
    std::optional<serial_rs485> written; // nullopt: nothing is written
};

class Rs485RecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(Rs485RecordTest, ChangesOnlyWhatWasAsked)
{
    const RecordCase &c = GetParam();
    // Rs485RecordToWrite gives nothing for Keep. Otherwise it gives the found record with only the
    // asked parts changed.
    const std::optional<serial_rs485> written = Rs485RecordToWrite(c.found, c.wish);
    ASSERT_EQ(written.has_value(), c.written.has_value());
    if (!written) return;
    EXPECT_EQ(written->flags, c.written->flags);
    EXPECT_EQ(written->delay_rts_before_send, c.written->delay_rts_before_send);
    EXPECT_EQ(written->delay_rts_after_send, c.written->delay_rts_after_send);
    // The two address fields are never part of a wish, so they must come through exactly as found.
    EXPECT_EQ(written->addr_recv, c.found.addr_recv);
    EXPECT_EQ(written->addr_dest, c.found.addr_dest);
}

serial_rs485 Addressed(serial_rs485 record)
{
    record.addr_recv = 0x12;
    record.addr_dest = 0x34;
    return record;
}

// Keep writes nothing, even when a level and delays are given. On sets the enable flag and keeps
// the driver flags, plus the found RTS flags and delays unless asked. RTS high sets RTS_ON_SEND
// and clears RTS_AFTER_SEND, and low does the reverse. Each delay is replaced only if given. Off
// clears just the enable flag and ignores any level or delay in the wish.
INSTANTIATE_TEST_SUITE_P(
    Wishes, Rs485RecordTest,
    testing::Values(
        RecordCase{"KeepWritesNothing", Record(kDriverFlags), Wish(Rs485Switch::Keep, true, 5, 5), std::nullopt},
        RecordCase{"OnKeepsDriverFlagsAndLevels", Record(kDriverFlags | kRtsAfterSend, 3, 4), Wish(Rs485Switch::On),
                   Record(kOn | kDriverFlags | kRtsAfterSend, 3, 4)},
        RecordCase{"OnWithRtsHigh", Record(kDriverFlags | kRtsAfterSend), Wish(Rs485Switch::On, true),
                   Record(kOn | kDriverFlags | kRtsOnSend)},
        RecordCase{"OnWithRtsLow", Record(kDriverFlags | kRtsOnSend), Wish(Rs485Switch::On, false),
                   Record(kOn | kDriverFlags | kRtsAfterSend)},
        RecordCase{"OnWithDelays", Record(kRtsOnSend, 1, 2), Wish(Rs485Switch::On, {}, 10, 0),
                   Record(kOn | kRtsOnSend, 10, 0)},
        RecordCase{"OnWithOneDelayKeepsTheOther", Record(kRtsOnSend, 1, 2), Wish(Rs485Switch::On, {}, {}, 7),
                   Record(kOn | kRtsOnSend, 1, 7)},
        RecordCase{"OnKeepsAddresses", Addressed(Record(kDriverFlags)), Wish(Rs485Switch::On),
                   Record(kOn | kDriverFlags)},
        RecordCase{"OffClearsOnlyTheMode", Record(kOn | kDriverFlags | kRtsOnSend, 3, 4), Wish(Rs485Switch::Off),
                   Record(kDriverFlags | kRtsOnSend, 3, 4)},
        RecordCase{"OffIgnoresLevelsAndDelays", Record(kOn | kRtsOnSend, 3, 4), Wish(Rs485Switch::Off, false, 9, 9),
                   Record(kRtsOnSend, 3, 4)}),
    [](const auto &info) { return info.param.name; });

struct ShortfallCase {
    std::string name;
    Rs485Wish wish;
    serial_rs485 readBack;
    std::string text;
};

class Rs485ShortfallTest : public testing::TestWithParam<ShortfallCase> {};

// Rs485Shortfall compares a wish with the record the driver reports after the set. It gives an
// empty text when every asked part was taken.
TEST_P(Rs485ShortfallTest, NamesWhatTheDriverDidNotTake)
{
    EXPECT_EQ(Rs485Shortfall(GetParam().wish, GetParam().readBack), GetParam().text);
}

// Only asked parts are checked, so unasked delays of 100 ms pass. A mode left as it was reads
// "stayed off" or "stayed on". A differing level or delay gives the read-back value, then "not"
// and the wished value, and the parts are joined by "; ".
INSTANTIATE_TEST_SUITE_P(
    ReadBacks, Rs485ShortfallTest,
    testing::Values(
        ShortfallCase{"KeepAsksNothing", Wish(Rs485Switch::Keep), Record(0), ""},
        ShortfallCase{"AllTaken", Wish(Rs485Switch::On, true, 5, 0), Record(kOn | kRtsOnSend, 5, 0), ""},
        ShortfallCase{"UnaskedPartsDoNotCount", Wish(Rs485Switch::On), Record(kOn | kRtsAfterSend, 100, 100), ""},
        ShortfallCase{"StayedOff", Wish(Rs485Switch::On, true), Record(kRtsOnSend), "RS-485 mode stayed off"},
        ShortfallCase{"StayedOn", Wish(Rs485Switch::Off), Record(kOn), "RS-485 mode stayed on"},
        ShortfallCase{"LevelAndDelays", Wish(Rs485Switch::On, false, 500, 200), Record(kOn | kRtsOnSend, 100, 100),
                      "RTS high on send, not low; delay before send 100 ms, not 500; delay after send 100 ms, not 200"}),
    [](const auto &info) { return info.param.name; });

struct StateCase {
    std::string name;
    serial_rs485 record;
    std::string text;
};

class Rs485StateTest : public testing::TestWithParam<StateCase> {};

TEST_P(Rs485StateTest, ReadsAsThePortsListShowsIt)
{
    EXPECT_EQ(Rs485StateText(GetParam().record), GetParam().text);
}

// An off record reads just "off", whatever its other flags and delays. An on record names the RTS
// level from RTS_ON_SEND, then the delays before/after send.
INSTANTIATE_TEST_SUITE_P(Records, Rs485StateTest,
                         testing::Values(StateCase{"Off", Record(kRtsOnSend | kDriverFlags, 5, 5), "off"},
                                         StateCase{"OnHigh", Record(kOn | kRtsOnSend, 5, 0), "on, RTS high on send, delays 5/0 ms"},
                                         StateCase{"OnLow", Record(kOn | kRtsAfterSend, 0, 12), "on, RTS low on send, delays 0/12 ms"}),
                         [](const auto &info) { return info.param.name; });

struct TextsCase {
    std::string name;
    Rs485Texts texts;
    std::optional<Rs485Wish> wish; // nullopt: refused with fault
    std::string fault;
};

class Rs485TextsTest : public testing::TestWithParam<TextsCase> {};

TEST_P(Rs485TextsTest, NameAWishOrSayWhatIsWrong)
{
    const TextsCase &c = GetParam();
    std::string fault;
    // Rs485WishOf turns the four texts into a wish, or it sets fault and gives nothing. The
    // assertion prints fault, so a wrong refusal shows its reason.
    const std::optional<Rs485Wish> wish = Rs485WishOf(c.texts, fault);
    ASSERT_EQ(wish.has_value(), c.wish.has_value()) << fault;
    // On success the fault text must stay empty.
    EXPECT_EQ(fault, c.fault);
    if (!wish) return;
    EXPECT_EQ(wish->mode, c.wish->mode);
    EXPECT_EQ(wish->rtsHighOnSend, c.wish->rtsHighOnSend);
    EXPECT_EQ(wish->delayBeforeSendMs, c.wish->delayBeforeSendMs);
    EXPECT_EQ(wish->delayAfterSendMs, c.wish->delayAfterSendMs);
}

// An empty text leaves its part unset, and an empty mode means Keep. Mode takes keep, on or off;
// the level takes high or low, case-sensitive; each delay takes a plain decimal from 0 to 1000. A
// fault names the setting, its allowed values and the given text in quotes.
INSTANTIATE_TEST_SUITE_P(
    Texts, Rs485TextsTest,
    testing::Values(TextsCase{"NothingGivenKeeps", {}, Wish(Rs485Switch::Keep), ""},
                    TextsCase{"Everything", {"on", "low", "0", "1000"}, Wish(Rs485Switch::On, false, 0, 1000), ""},
                    TextsCase{"Off", {"off", "", "", ""}, Wish(Rs485Switch::Off), ""},
                    TextsCase{"HighWithKeep", {"keep", "high", "", ""}, Wish(Rs485Switch::Keep, true), ""},
                    TextsCase{"UnknownMode", {"auto", "", "", ""}, std::nullopt, "rs485: keep, on or off, not \"auto\""},
                    TextsCase{"UpperCaseLevel", {"on", "HIGH", "", ""}, std::nullopt, "rts_on_send: high or low, not \"HIGH\""},
                    TextsCase{"DelayTooLong", {"on", "", "1001", ""}, std::nullopt,
                              "delay_before_send_ms: 0 to 1000 ms, not \"1001\""},
                    TextsCase{"DelayNotANumber", {"on", "", "", "5ms"}, std::nullopt,
                              "delay_after_send_ms: 0 to 1000 ms, not \"5ms\""},
                    TextsCase{"NegativeDelay", {"on", "", "", "-1"}, std::nullopt,
                              "delay_after_send_ms: 0 to 1000 ms, not \"-1\""}),
    [](const auto &info) { return info.param.name; });

TEST(Rs485Texts, CommandLineOverSettingsTakesEachGivenPart)
{
    const Rs485Texts settings{"on", "high", "5", "6"};
    // Each non-empty part of the command line replaces the settings' part and empty ones leave it,
    // so "0" still overrides "6".
    const Rs485Texts given = Rs485TextsOver(settings, {"", "low", "", "0"});
    EXPECT_EQ(given.mode, "on");
    EXPECT_EQ(given.rtsOnSend, "low");
    EXPECT_EQ(given.delayBeforeSendMs, "5");
    EXPECT_EQ(given.delayAfterSendMs, "0");
}

} // namespace
