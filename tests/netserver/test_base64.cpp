/*
 * Checks Base64Encode for padded, standard-alphabet output, and Base64DecodeTolerant for text that
 * may leave out padding but must otherwise be exact, with the output emptied whenever decoding
 * fails.
 */
#include <gtest/gtest.h>

#include "netserver/base64.h"

namespace {

const bytes kDefaultData = {0x04, 0x03, 0x31, 0xC5, 0x00, 0x08, 0x5A, 0x98};

struct EncodeCase {
    bytes data;
    std::string text;
};

class Base64EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64EncodeTest, GivesPaddedStandardText)
{
    EXPECT_EQ(Base64Encode(GetParam().data), GetParam().text);
}

// The foobar series from RFC 4648 covers input lengths leaving 0, 1 and 2 bytes over; FB FF BF
// splits into sextets 62 63 62 63, the alphabet's last two characters, giving +/+/.
INSTANTIATE_TEST_SUITE_P(Vectors, Base64EncodeTest,
                         testing::Values(EncodeCase{{}, ""}, EncodeCase{{'f'}, "Zg=="},
                                         EncodeCase{{'f', 'o'}, "Zm8="}, EncodeCase{{'f', 'o', 'o'}, "Zm9v"},
                                         EncodeCase{{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
                                         EncodeCase{{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE="},
                                         EncodeCase{{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
                                         EncodeCase{{0xFB, 0xFF, 0xBF}, "+/+/"},
                                         EncodeCase{kDefaultData, "BAMxxQAIWpg="}));

struct DecodeCase {
    std::string text;
    bool ok;
    bytes data;
};

class Base64DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, DecodesOrFailsWithEmptyData)
{
    bytes data = {0xEE}; // a failure must not leave old contents behind
    EXPECT_EQ(Base64DecodeTolerant(GetParam().text, data), GetParam().ok);
    EXPECT_EQ(data, GetParam().data);
}

// Padding may be missing or short (AQ, AQ=, AQ==). Refused are a lone character, padding alone or
// in excess, padding inside or between groups, spaces, a newline, and URL-safe or stray
// characters.
INSTANTIATE_TEST_SUITE_P(
    Tolerant, Base64DecodeTest,
    testing::Values(DecodeCase{"", true, {}}, DecodeCase{"Zm9vYmFy", true, {'f', 'o', 'o', 'b', 'a', 'r'}},
                    DecodeCase{"AQI=", true, {0x01, 0x02}}, DecodeCase{"AQI", true, {0x01, 0x02}},
                    DecodeCase{"AQ==", true, {0x01}}, DecodeCase{"AQ=", true, {0x01}}, DecodeCase{"AQ", true, {0x01}},
                    DecodeCase{"+/+/", true, {0xFB, 0xFF, 0xBF}}, DecodeCase{"BAMxxQAIWpg", true, kDefaultData},
                    DecodeCase{"A", false, {}}, DecodeCase{"AQID=", false, {}}, DecodeCase{"AQI==", false, {}},
                    DecodeCase{"====", false, {}}, DecodeCase{"A===", false, {}}, DecodeCase{"AQ=I", false, {}},
                    DecodeCase{"AQ==AQ==", false, {}}, DecodeCase{"AQ I=", false, {}},
                    DecodeCase{"AQI=\n", false, {}}, DecodeCase{"-_8=", false, {}}, DecodeCase{"AQ*=", false, {}}));

} // namespace
