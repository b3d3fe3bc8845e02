// The frames of the air against published vectors: RFC 4493's AES-CMAC examples and the
// LoRaWAN 1.0 frames of a public LoRaWAN library's examples (the Go package lorawan, phypayload_test.go).
#include <gtest/gtest.h>

#include "emulator/air/airbase64.h"
#include "emulator/air/loracrypto.h"
#include "emulator/air/loraframes.h"
#include "emulator/air/semtechudp.h"
#include "tests/emulator/emulatorline.h"

namespace {

// Consecutive bytes from first to last inclusive, counting down when first is larger: Counting(1,
// 16) is 01 through 10, and Counting(16, 1) is the same reversed. The loop runs on int so that a
// last of 255 doesn't wrap and loop forever.
bytes Counting(uint8_t first, uint8_t last)
{
    bytes out;
    for (int value = first; first <= last ? value <= last : value >= last; value += first <= last ? 1 : -1)
        out.push_back(uint8_t(value));
    return out;
}

struct CmacCase {
    const char *name;
    // Both are hex text for Hex; an empty message gives an empty byte vector.
    const char *message;
    const char *tag;
};

class Cmac : public testing::TestWithParam<CmacCase> {};

TEST_P(Cmac, MatchesRfc4493)
{
    const bytes key = Hex("2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C");
    EXPECT_EQ(air::AesCmac(key, Hex(GetParam().message)), Hex(GetParam().tag));
}

// An empty message, exactly one 16-byte block, and 40 bytes. The empty and 40-byte messages end in
// a partial block that CMAC pads, while the one-block message ends in a full block.
INSTANTIATE_TEST_SUITE_P(
    Rfc4493, Cmac,
    testing::Values(CmacCase{"Empty", "", "BB 1D 69 29 E9 59 37 28 7F A3 7D 12 9B 75 67 46"},
                    CmacCase{"OneBlock", "6B C1 BE E2 2E 40 9F 96 E9 3D 7E 11 73 93 17 2A",
                             "07 0A 16 B4 6B 4D 41 44 F7 9B DD 9D D0 4A 28 7C"},
                    CmacCase{"TwoAndAHalfBlocks",
                             "6B C1 BE E2 2E 40 9F 96 E9 3D 7E 11 73 93 17 2A AE 2D 8A 57 1E 03 AC 9C 9E B7 6F AC "
                             "45 AF 8E 51 30 C8 1C 46 A3 5C E4 11",
                             "DF A6 67 47 DE 9A E6 30 30 CA 32 61 14 97 C8 27"}),
    [](const testing::TestParamInfo<CmacCase> &info) { return std::string(info.param.name); });

TEST(LoraFrames, JoinRequestIsTheLibrarysExample)
{
    // The frame is compared through its base64 form. The MIC is accepted with the key used to sign
    // it and refused with that key's bytes reversed.
    const bytes frame = air::JoinRequest(bytes(8, 0x01), bytes(8, 0x02), 771, Counting(1, 16));
    EXPECT_EQ(air::Base64(frame), "AAEBAQEBAQEBAgICAgICAgIDAwm5ezI=");
    EXPECT_TRUE(air::JoinRequestMicValid(frame, Counting(1, 16)));
    EXPECT_FALSE(air::JoinRequestMicValid(frame, Counting(16, 1)));
}

TEST(LoraFrames, JoinRequestFieldsComeOffTheAirReversed)
{
    // LoRaWAN sends the EUIs and DevNonce low byte first, so the reader has to reverse them to
    // give the values below.
    const std::optional<bytes> frame = air::FromBase64("AAQDAgEEAwIBBQQDAgUEAwItEGqZDhI=");
    ASSERT_TRUE(frame);
    const std::optional<air::JoinRequestFields> fields = air::ReadJoinRequest(*frame);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->joinEui, Hex("01 02 03 04 01 02 03 04"));
    EXPECT_EQ(fields->devEui, Hex("02 03 04 05 02 03 04 05"));
    EXPECT_EQ(fields->devNonce, 4141);
}

// The library's LoRaWAN 1.0 data frame: FRMPayload 01 02 03 04 on port 10, DevAddr 01020304, FCnt 0.
TEST(LoraFrames, DataUplinkCipherAndMicAreTheLibrarysExample)
{
    const bytes nwkSKey = Counting(1, 16);
    const bytes appSKey = Counting(16, 1);
    // true is passed here and for the unconfirmed frame below, so the flag doesn't mean confirmed.
    EXPECT_EQ(air::FrmPayloadCipher(appSKey, 0x01020304, 0, true, Hex("01 02 03 04")), Hex("E2 64 D4 F7"));
    const bytes frame = Hex("80 04 03 02 01 03 00 00 06 73 07 0A E2 64 D4 F7 E1 17 D2 C0");
    // The MIC covers the frame without its last four bytes, which are the MIC itself.
    EXPECT_EQ(air::DataMic(nwkSKey, 0x01020304, 0, true, bytes(frame.begin(), frame.end() - 4)), Hex("E1 17 D2 C0"));
    EXPECT_TRUE(air::DataMicValid(frame, 0x01020304, 0, nwkSKey));
    const std::optional<air::DataUplinkFields> fields = air::ReadDataUplink(frame);
    ASSERT_TRUE(fields);
    EXPECT_TRUE(fields->confirmed);
    EXPECT_EQ(fields->devAddr, 0x01020304u);
    EXPECT_EQ(fields->fPort, 10);
    EXPECT_EQ(fields->frmPayload, Hex("E2 64 D4 F7"));
}

TEST(LoraFrames, UnconfirmedUplinkDecodesBack)
{
    const bytes frame = air::UnconfirmedUplink(0x26011F2A, 5, 3, Hex("01 02"), Counting(1, 16), Counting(16, 1));
    // The first nine bytes are fixed by the address, counter and port; the bytes after them depend
    // on the keys.
    EXPECT_EQ(bytes(frame.begin(), frame.begin() + 9), Hex("40 2A 1F 01 26 00 05 00 03"));
    EXPECT_TRUE(air::DataMicValid(frame, 0x26011F2A, 5, Counting(1, 16)));
    const std::optional<air::DataUplinkFields> fields = air::ReadDataUplink(frame);
    ASSERT_TRUE(fields);
    // Running the cipher again with the same key, address and counter gives back the plain payload
    // 01 02.
    EXPECT_EQ(air::FrmPayloadCipher(Counting(16, 1), 0x26011F2A, 5, true, fields->frmPayload), Hex("01 02"));
}

TEST(SemtechUdp, PushDataCarriesTheFrameAsAGatewaySendsIt)
{
    air::Reception reception;
    reception.phyPayload = Hex("00 01 02");
    reception.tmst = 1234;
    // The datagram is a 12-byte header (version byte, the token, a type byte, the gateway EUI)
    // followed by JSON.
    const bytes datagram = air::PushData(0xABCD, {1, 2, 3, 4, 5, 6, 7, 8}, reception);
    EXPECT_EQ(bytes(datagram.begin(), datagram.begin() + 12), Hex("02 AB CD 00 01 02 03 04 05 06 07 08"));
    // Only phyPayload and tmst are set by the test; freq, rssi -61, lsnr 7.5 and the other values
    // come from the defaults, and the Air tests expect those same signal values.
    EXPECT_EQ(std::string(datagram.begin() + 12, datagram.end()),
              R"({"rxpk":[{"tmst":1234,"freq":868.1,"chan":0,"rfch":0,"stat":1,"modu":"LORA","datr":"SF7BW125",)"
              R"("codr":"4/5","rssi":-61,"lsnr":7.5,"size":3,"data":"AAEC"}]})");
    const std::optional<air::PushDataPacket> read = air::ReadPushData(datagram);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->token, 0xABCD);
    ASSERT_EQ(read->received.size(), 1u);
    EXPECT_EQ(read->received[0].phyPayload, Hex("00 01 02"));
    // The acknowledgement echoes the token with a type byte of 1.
    EXPECT_EQ(air::PushAck(0xABCD), Hex("02 AB CD 01"));
}

struct BadDatagram {
    const char *name;
    std::string text; // after the 12-byte header
};

class SemtechUdpRefuses : public testing::TestWithParam<BadDatagram> {};

// A server drops what is not a packet with a good CRC and base64 data, and goes on.
TEST_P(SemtechUdpRefuses, PacketsAServerDrops)
{
    // A fixed 12-byte header, so only the JSON after it varies from case to case.
    bytes datagram = Hex("02 00 01 00 00 00 00 00 00 00 00 01");
    datagram.insert(datagram.end(), GetParam().text.begin(), GetParam().text.end());
    const std::optional<air::PushDataPacket> read = air::ReadPushData(datagram);
    // Either the whole datagram is refused or it parses with no packets in it; both mean it was
    // dropped.
    EXPECT_TRUE(!read || read->received.empty());
}

// Each case breaks one thing: JSON that doesn't parse, a failed CRC status, bad base64, a status
// or rssi given as text, or a status report with no rxpk.
INSTANTIATE_TEST_SUITE_P(
    Dropped, SemtechUdpRefuses,
    testing::Values(BadDatagram{"NotJson", "rxpk"}, BadDatagram{"BadCrc", R"({"rxpk":[{"stat":-1,"data":"AAEC"}]})"},
                    BadDatagram{"NotBase64", R"({"rxpk":[{"stat":1,"data":"A*EC"}]})"},
                    BadDatagram{"WrongTypes", R"({"rxpk":[{"stat":"1","data":"AAEC"}]})"},
                    BadDatagram{"RssiAsText", R"({"rxpk":[{"stat":1,"data":"AAEC","rssi":"-61"}]})"},
                    BadDatagram{"StatusOnly", R"({"stat":{"rxnb":0}})"}),
    [](const testing::TestParamInfo<BadDatagram> &info) { return std::string(info.param.name); });

} // namespace
