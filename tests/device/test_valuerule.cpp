/*
 * Tests the parameter table's value rules and the script-row helpers. EncodeValue turns typed text
 * into an item's bytes or refuses it. ValueText shows stored bytes as text, and for the ShowCase
 * entries that text encodes back into the same bytes. StoredValue reads a parameter's bytes out of
 * a tp_LORAMODEM image. The table is checked so that each name and each item leads back to one
 * entry and the EEPROM modbus address comes last. The script tests cover a row's byte layout, how
 * a stored script becomes a row, and each cell's range.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "device/parameters.h"
#include "device/scriptrow.h"
#include "device/valuerule.h"

namespace {

// A text typed for a parameter and the bytes its item gets, or none when the rule refuses it.
struct EncodeCase {
    const char *parameter;
    std::string text;
    // Empty when the rule must refuse the text; the test then expects the output bytes left as
    // they were.
    std::optional<bytes> data;
};

// Names each case in gtest's output by its parameter and text.
std::ostream &operator<<(std::ostream &out, const EncodeCase &c) { return out << c.parameter << " " << c.text; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesTheItemBytesOrRefuses)
{
    const Parameter *parameter = FindParameter(GetParam().parameter);
    ASSERT_NE(parameter, nullptr);
    // A marker byte: when the text is refused, data must still hold exactly 0xEE, so a refused
    // encode may not write into its output.
    bytes data = {0xEE};
    EXPECT_EQ(EncodeValue(parameter->rule, GetParam().text, data), GetParam().data.has_value());
    EXPECT_EQ(data, GetParam().data.value_or(bytes{0xEE}));
}

// Multi-byte numbers come out low byte first: dev_addr 26011234 gives 34 12 01 26, and spaces
// between pairs are ignored, while an odd digit count is refused. tx_interval_s 60 gives
// 0x0000EA60, which is 60000. So 2147484 would be 2147484000, past the signed 32-bit limit
// 2147483647, and is refused. A leading $ marks a hexadecimal number. Named values take their name
// or a number, names are matched case-sensitively, and numbers past the named ones are refused.
INSTANTIATE_TEST_SUITE_P(
    Parameters, EncodeTest,
    ::testing::Values(
        EncodeCase{"lorawan.dev_addr", "26011234", bytes{0x34, 0x12, 0x01, 0x26}},
        EncodeCase{"lorawan.dev_addr", "26 01 12 34", bytes{0x34, 0x12, 0x01, 0x26}},
        EncodeCase{"lorawan.dev_addr", "2601123", std::nullopt},
        EncodeCase{"lorawan.dev_eui", "01-02-03-04-05-06-07-08", bytes{1, 2, 3, 4, 5, 6, 7, 8}},
        EncodeCase{"lorawan.dev_eui", "0102030405060708FF", std::nullopt},
        EncodeCase{"lorawan.tx_interval_s", "60", bytes{0x60, 0xEA, 0x00, 0x00}},
        EncodeCase{"lorawan.tx_interval_s", "2147484", std::nullopt},
        EncodeCase{"lorawan.tx_interval_s", "-", std::nullopt},
        EncodeCase{"lorawan.network_id", "$7FFFFFFF", bytes{0xFF, 0xFF, 0xFF, 0x7F}},
        EncodeCase{"lorawan.pin", "-1", std::nullopt},
        EncodeCase{"lorawan.activation", "OTAA", bytes{0x01}},
        EncodeCase{"lorawan.activation", "0", bytes{0x00}},
        EncodeCase{"lorawan.activation", "-1", std::nullopt},
        EncodeCase{"lorawan.class", "C", bytes{0x02}},
        EncodeCase{"lorawan.class", "c", std::nullopt},
        EncodeCase{"lorawan.class", "3", std::nullopt},
        EncodeCase{"link_check.reset", "true", bytes{0x01}},
        EncodeCase{"link_check.reset", "0", bytes{0x00}},
        EncodeCase{"link_check.reset", "2", std::nullopt},
        EncodeCase{"link_check.period_min", "65535", bytes{0xFF, 0xFF}},
        EncodeCase{"link_check.period_min", "65536", std::nullopt},
        EncodeCase{"modbus.address", "$20", bytes{0x20}},
        EncodeCase{"modbus.address", "256", std::nullopt}));

// Stored bytes and the text they show as; the text encodes back into the same bytes.
struct ShowCase {
    const char *parameter;
    bytes stored;
    std::string text;
};

std::ostream &operator<<(std::ostream &out, const ShowCase &c) { return out << c.parameter << " " << c.text; }

class ShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowTest, ShowsTheTextThatWritesTheSameBytes)
{
    // Dereferenced without a check, so every name in these cases must be in the table.
    const Parameter &parameter = *FindParameter(GetParam().parameter);
    // With a space separator, join_eui shows its bytes in stored order with a space between them.
    // dev_addr still shows as one number with its bytes reversed, padded to eight digits.
    EXPECT_EQ(ValueText(parameter.rule, GetParam().stored, " "), GetParam().text);
    bytes data;
    // The shown text must encode back without loss, so these cases only use values whose text
    // round-trips.
    ASSERT_TRUE(EncodeValue(parameter.rule, GetParam().text, data));
    EXPECT_EQ(data, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, ShowTest,
    ::testing::Values(ShowCase{"lorawan.dev_addr", {0x34, 0x12, 0x01, 0x26}, "26011234"},
                      ShowCase{"lorawan.dev_addr", {0x0A, 0x00, 0x00, 0x00}, "0000000A"},
                      ShowCase{"lorawan.join_eui", {0x70, 0xB3, 0xD5, 0x7E, 0xD0, 0x00, 0xAB, 0xCD},
                               "70 B3 D5 7E D0 00 AB CD"},
                      ShowCase{"lorawan.tx_interval_s", {0x60, 0xEA, 0x00, 0x00}, "60"},
                      ShowCase{"lorawan.activation", {0x00}, "ABP"},
                      ShowCase{"lorawan.class", {0x01}, "B"},
                      ShowCase{"scripts.eeprom_enabled", {0x01}, "true"},
                      ShowCase{"link_check.period_min", {0x3C, 0x00}, "60"}));

TEST(ValueText, NumbersTheRuleHasNoNameForShowInDecimal)
{
    // Values the rule has no name for fall back to decimal: class 7 and reset 2 show as digits,
    // but encoding them back is refused.
    EXPECT_EQ(ValueText(FindParameter("lorawan.class")->rule, {0x07}, ""), "7");
    EXPECT_EQ(ValueText(FindParameter("link_check.reset")->rule, {0x02}, ""), "2");
    // FB FF FF FF reads as signed, giving -5.
    EXPECT_EQ(ValueText(FindParameter("lorawan.network_id")->rule, {0xFB, 0xFF, 0xFF, 0xFF}, ""), "-5");
    // C4 09 00 00 is 2500, shown as 2: the fraction below one unit of 1000 is dropped, so this
    // text doesn't round-trip.
    EXPECT_EQ(ValueText(FindParameter("lorawan.tx_interval_s")->rule, {0xC4, 0x09, 0x00, 0x00}, ""), "2");
}

TEST(Parameters, EveryItemIsNamedOnceAndReadWhereItsRecordHoldsIt)
{
    // Value-initialised, so every field not set below reads as zero.
    tp_LORAMODEM image{};
    // Read back as 04 03 02 01: the stored bytes come low byte first.
    image.Eeprom.LoraWan.Pin = 0x01020304;
    // EEPROM and SRAM get different addresses, 17 and 85, so the test can tell modbus.address from
    // modbus.current_address.
    image.Eeprom.Params.ModbusAddress = 17;
    image.Sram.Params.ModbusAddress = 85;
    image.Sram.Params.ScriptsEnable = 1;
    image.Eeprom.AddParams.CheckLinkReset = 1;
    EXPECT_EQ(StoredValue(*FindParameter("lorawan.pin"), image), (bytes{4, 3, 2, 1}));
    EXPECT_EQ(StoredValue(*FindParameter("modbus.address"), image), bytes{17});
    EXPECT_EQ(StoredValue(*FindParameter("modbus.current_address"), image), bytes{85});
    EXPECT_EQ(StoredValue(*FindParameter("scripts.sram_enabled"), image), bytes{1});
    EXPECT_EQ(StoredValue(*FindParameter("link_check.reset"), image), bytes{1});
    // Each entry must be what both lookups return, so no name and no item appears twice in the
    // table.
    for (const Parameter &parameter : Parameters()) {
        EXPECT_EQ(FindParameter(parameter.name), &parameter);
        EXPECT_EQ(ParameterOfItem(parameter.item), &parameter);
    }
    EXPECT_EQ(Parameters().back().item, kItemEepromModbusAddress) << "the address is written last";
}

TEST(ScriptRow, BytesAreTheFieldsThenThePayloadAsGiven)
{
    // 0x1234 takes two bytes, low first; every other field takes one byte, and the payload follows
    // unchanged.
    const ScriptRow row{{0x1234, 100, 3, 1, 2, 7}, {0x01, 0x02, 0x0A}};
    EXPECT_EQ(ScriptRowBytes(row), (bytes{0x34, 0x12, 100, 3, 1, 2, 7, 0x01, 0x02, 0x0A}));
}

TEST(ScriptRow, ARowReadShowsThePayloadInUseOnly)
{
    tp_SCRIPTS script{};
    script.Period = 60;
    script.Length = 2;
    script.Payload.fill(0xAA);
    // Length 2 keeps only the first two payload bytes, in row order.
    EXPECT_EQ(ScriptRowOf(script), (ScriptRow{{60, 0, 2, 0, 0, 0}, {0xAA, 0xAA}}));
    script.Length = 200;
    // A Length past the array is clipped to kScriptPayloadBytes instead of reading beyond it.
    EXPECT_EQ(ScriptRowOf(script).payload.size(), kScriptPayloadBytes);
}

TEST(ScriptRow, CellsTakeTheirFieldsRange)
{
    bytes data;
    // The second argument is the cell's column. Column 1 holds 16 bits, columns 3 and 6 one byte
    // each, and column 7 takes colon-separated bytes and refuses an empty cell.
    EXPECT_TRUE(ParseScriptCell("65535", 1, data));
    EXPECT_EQ(data, (bytes{0xFF, 0xFF}));
    EXPECT_FALSE(ParseScriptCell("65536", 1, data));
    EXPECT_TRUE(ParseScriptCell("$FF", 6, data));
    EXPECT_EQ(data, bytes{0xFF});
    EXPECT_FALSE(ParseScriptCell("256", 3, data));
    EXPECT_TRUE(ParseScriptCell("01:03", 7, data));
    EXPECT_EQ(data, (bytes{0x01, 0x03}));
    EXPECT_FALSE(ParseScriptCell("", 7, data));
}

} // namespace
