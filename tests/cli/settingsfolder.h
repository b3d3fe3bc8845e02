#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/tempfolder.h"

// A settings file of the test's own, with lines under [netserver], and no token or broker
// password from the environment.
class SettingsFolder : public testing::Test {
protected:
    void WriteSettings(const std::string &lines)
    {
        ::setenv("XDG_CONFIG_HOME", config.Path("").c_str(), 1);
        ::unsetenv("LORA_MODEM_TOKEN");
        ::unsetenv("LORA_MODEM_MQTT_PASSWORD");
        std::filesystem::create_directories(config.Path("lora-modem-configurator"));
        config.Write("lora-modem-configurator/configurator.ini", "[netserver]\n" + lines);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    TempFolder config;
};
