#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "link/bytes.h"

namespace emu {

// Which of the modem's two key items its firmware takes as the LoRaWAN 1.0.x root key.
enum class JoinKey { Nwk, App };
std::optional<JoinKey> JoinKeyNamed(const std::string &name); // "nwk" or "app"

// The modem's LoRaWAN side as it starts: in OTAA (activation item 1) a join request, in ABP (0)
// an unconfirmed uplink with the stored session. The DevNonce and the uplink counter go on
// counting across starts, as the firmware keeps them.
class ModemRadio {
public:
    explicit ModemRadio(JoinKey key = JoinKey::Nwk) : key_(key) {}

    void SetJoinKey(JoinKey key) { key_ = key; }
    void SetNextDevNonce(uint16_t devNonce) { devNonce_ = devNonce; }

    // The frame sent on a start with these items; nothing for an activation the modem has not.
    std::optional<bytes> StartFrame(const std::map<uint8_t, bytes> &items);

private:
    JoinKey key_;
    uint16_t devNonce_ = 1;
    uint32_t fCnt_ = 0;
};

} // namespace emu
