/*
 * Encodes and decodes the gateway-to-server datagrams of the Semtech packet-forwarder protocol,
 * version 2. PushData packs a 12-byte binary header and a JSON body holding one rxpk object built
 * from a Reception. ReadPushData checks the header, parses the JSON without exceptions and keeps
 * each good-CRC rxpk whose data decodes as Base64. PushAck echoes the token in a four-byte
 * acknowledgement. ordered_json keeps the keys in insertion order, so the emitted text has a fixed
 * field order.
 */
#include "emulator/air/semtechudp.h"

#include <nlohmann/json.hpp>

#include "emulator/air/airbase64.h"

namespace air {

namespace {

constexpr uint8_t kVersion = 0x02;
constexpr uint8_t kPushData = 0x00;
constexpr uint8_t kPushAck = 0x01;
// Byte 0 is the version, bytes 1 and 2 the token, byte 3 the identifier, bytes 4 to 11 the gateway
// EUI.
constexpr size_t kHeader = 12; // version, token, identifier, gateway EUI

using Json = nlohmann::ordered_json;

} // namespace

bytes PushData(uint16_t token, const GatewayEui &gateway, const Reception &reception)
{
    bytes datagram(kHeader);
    datagram[0] = kVersion;
    // The token goes high byte first: 0x1234 is sent as 12 34.
    datagram[1] = uint8_t(token >> 8);
    datagram[2] = uint8_t(token);
    datagram[3] = kPushData;
    std::copy(gateway.begin(), gateway.end(), datagram.begin() + 4);
    // rfch 0 and stat 1 are fixed, so every reception is reported as CRC-good on RF chain 0.
    const Json rxpk = {{"tmst", reception.tmst},
                       {"freq", reception.freq},
                       {"chan", reception.chan},
                       {"rfch", 0},
                       {"stat", 1},
                       {"modu", "LORA"},
                       {"datr", reception.datr},
                       {"codr", reception.codr},
                       {"rssi", reception.rssi},
                       {"lsnr", reception.lsnr},
                       {"size", reception.phyPayload.size()},
                       {"data", Base64(reception.phyPayload)}};
    // The "size" field above counts the raw bytes, not the Base64 text.
    const std::string text = Json{{"rxpk", Json::array({rxpk})}}.dump();
    datagram.insert(datagram.end(), text.begin(), text.end());
    return datagram;
}

std::optional<PushDataPacket> ReadPushData(const bytes &datagram)
{
    // The header is checked before any indexing, so reading bytes 1 to 11 stays in range.
    if (datagram.size() < kHeader || datagram[0] != kVersion || datagram[3] != kPushData) return std::nullopt;
    PushDataPacket packet;
    packet.token = uint16_t(datagram[1] << 8 | datagram[2]);
    std::copy(datagram.begin() + 4, datagram.begin() + kHeader, packet.gateway.begin());
    // With exceptions off, malformed JSON yields a discarded value, which fails is_object and
    // gives nullopt.
    const Json body = Json::parse(datagram.begin() + kHeader, datagram.end(), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    const auto rxpk = body.find("rxpk");
    // A body without rxpk yields a packet with an empty received list.
    if (rxpk == body.end()) return packet; // a status report only
    if (!rxpk->is_array()) return std::nullopt;
    // Each item has its own try, so a malformed item skips only itself and the rest are still
    // read.
    for (const Json &item : *rxpk) try {
        // A missing stat counts as 0, so only items explicitly marked 1 are kept.
        if (!item.is_object() || item.value("stat", 0) != 1 || !item.contains("data") || !item["data"].is_string())
            continue;
        const std::optional<bytes> payload = FromBase64(item["data"].get<std::string>());
        if (!payload) continue;
        Reception reception;
        reception.phyPayload = *payload;
        // Absent members get zero or empty values, not the Reception defaults such as 868.1; a
        // member of the wrong type throws and lands in the catch.
        reception.tmst = item.value("tmst", 0u);
        reception.freq = item.value("freq", 0.0);
        reception.chan = item.value("chan", 0);
        reception.datr = item.value("datr", "");
        reception.codr = item.value("codr", "");
        reception.rssi = item.value("rssi", 0);
        reception.lsnr = item.value("lsnr", 0.0);
        packet.received.push_back(std::move(reception));
    } catch (const Json::exception &) {
        continue; // a member of the wrong type: the packet is dropped, as a server drops it
    }
    return packet;
}

bytes PushAck(uint16_t token)
{
    // Four bytes only: no gateway EUI and no body.
    return {kVersion, uint8_t(token >> 8), uint8_t(token), kPushAck};
}

} // namespace air
