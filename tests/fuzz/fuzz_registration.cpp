// Answers of the network server's registration calls with any contents, read as a device, its
// keys and its activation. A refused answer leaves what the caller holds untouched; what is read
// goes to the server again as a request body and, read back, is the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "netserver/registrationbodies.h"
#include "tests/fuzz/require.h"

namespace {

template <typename Value, typename Read, typename Build>
void CheckAnswer(const std::string &answer, Read read, Build build, const Value &untouched)
{
    Value value = untouched;
    if (!read(answer, value)) {
        Require(value == untouched, "a refused answer leaves the value untouched");
        return;
    }
    Value back = untouched;
    Require(read(build(value), back), "a value read goes back as a body that reads");
    Require(back == value, "a value read goes back as the same value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string answer(reinterpret_cast<const char *>(data), size);
    for (const NetApi api : {NetApi::V3, NetApi::V4}) {
        CheckAnswer(
            answer, [api](const std::string &text, NetDevice &device) { return ReadDeviceAnswer(text, device, api); },
            [api](const NetDevice &device) { return BuildDeviceBody(device, api); },
            NetDevice{"untouched", "n", "1", "p", "d"});
        CheckAnswer(
            answer, [api](const std::string &text, NetDeviceKeys &keys) { return ReadKeysAnswer(text, keys, api); },
            BuildKeysBody, NetDeviceKeys{"untouched", "k"});
        NetActivation activation;
        activation.devEui = "untouched";
        activation.fCntUp = 7;
        CheckAnswer(
            answer,
            [api](const std::string &text, NetActivation &read) { return ReadActivationAnswer(text, read, api); },
            [api](const NetActivation &read) { return BuildActivationBody(read, api); }, activation);
    }
    const bool object = nlohmann::json::parse(answer, nullptr, false).is_object();
    Require(object || ServerErrorMessage(answer).empty(), "only an object answer has an error message");
    return 0;
}
