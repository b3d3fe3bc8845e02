/*
 * Builds the frame the modem puts on the air when it starts, chosen by the stored activation item:
 * a join request under OTAA, an unconfirmed uplink under ABP. Each frame built advances its own
 * counter.
 */
#include "emulator/modemradio.h"

#include "emulator/air/loraframes.h"

namespace emu {

namespace {

constexpr uint8_t kActivationItem = 194;
constexpr uint8_t kDevAddrItem = 196;
constexpr uint8_t kDevEuiItem = 197;
constexpr uint8_t kJoinEuiItem = 198;
constexpr uint8_t kAppKeyItem = 200;
constexpr uint8_t kNwkKeyItem = 201;

constexpr uint8_t kAbp = 0;
constexpr uint8_t kOtaa = 1;

// The application port and bytes of the modem's first uplink.
constexpr uint8_t kFirstUplinkPort = 3;
const bytes kFirstUplinkData{0x01, 0x02};

} // namespace

std::optional<JoinKey> JoinKeyNamed(const std::string &name)
{
    if (name == "nwk") return JoinKey::Nwk;
    if (name == "app") return JoinKey::App;
    return std::nullopt;
}

std::optional<bytes> ModemRadio::StartFrame(const std::map<uint8_t, bytes> &items)
{
    // items.at throws std::out_of_range when an item is absent; an empty activation value sends
    // nothing.
    const bytes &activation = items.at(kActivationItem);
    if (activation.empty()) return std::nullopt;
    if (activation[0] == kOtaa) {
        // The join-key setting picks which stored key goes to JoinRequest; devNonce_ is used and
        // then advanced.
        const bytes &rootKey = items.at(key_ == JoinKey::Nwk ? kNwkKeyItem : kAppKeyItem);
        return air::JoinRequest(items.at(kJoinEuiItem), items.at(kDevEuiItem), devNonce_++, rootKey);
    }
    if (activation[0] == kAbp) {
        // The address item holds the number least significant byte first, as it goes on the air.
        const bytes &stored = items.at(kDevAddrItem);
        // Example: stored bytes 78 56 34 12 give 0x12345678.
        const uint32_t devAddr = uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 |
                                 uint32_t(stored[3]) << 24;
        return air::UnconfirmedUplink(devAddr, fCnt_++, kFirstUplinkPort, kFirstUplinkData, items.at(kNwkKeyItem),
                                      items.at(kAppKeyItem));
    }
    // Any other activation value sends nothing.
    return std::nullopt;
}

} // namespace emu
