// lora-modem hands the network server's commands to lora-modem-server, so that its own commands
// start without the network libraries.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/cli/clirun.h"
#include "tests/fixtures/tempfolder.h"

namespace {

// ldd lists the shared libraries the binary loads; libudev must show up, proving the listing
// worked, and none of the network libraries may.
TEST(ServerProgram, LoraModemMapsNoNetworkLibrary)
{
    const CliRun run = RunProgram("/usr/bin/ldd", {LORA_MODEM_PATH});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("libudev"), std::string::npos) << run.out; // the listing is there at all
    for (const char *library : {"libcurl", "libmosquitto", "libssl", "libgnutls"})
        EXPECT_EQ(run.out.find(library), std::string::npos) << library << " in\n" << run.out;
}

// The help, the command list and the misspelling suggestion for ns all come through lora-modem,
// with usage status 2 for the unknown ns sned.
TEST(ServerProgram, NetworkCommandsAndTheirHelpComeFromIt)
{
    const CliRun help = RunLoraModem({"help", "ns"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("lora-modem ns events --dev-eui 70b3d57ed0001234 --follow"), std::string::npos) << help.out;
    const CliRun list = RunLoraModem({"--help"});
    EXPECT_NE(list.out.find("The network server: devices, downlinks and events"), std::string::npos) << list.out;
    const CliRun misspelt = RunLoraModem({"ns", "sned"});
    EXPECT_EQ(misspelt.status, 2);
    EXPECT_EQ(misspelt.err, "lora-modem: unknown command 'ns sned'; did you mean 'ns send'? (lora-modem --help lists the commands)\n");
}

TEST(ServerProgram, MissingServerProgramIsSaid)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.Path("bin"));
    // A copy of lora-modem alone in folder/bin, with no lora-modem-server beside it; the expected
    // path shows the server is looked for at libexec/lora-modem under the copy's parent folder.
    std::filesystem::copy_file(LORA_MODEM_PATH, folder.Path("bin/lora-modem"));
    // Makes the copy executable whatever mode copy_file gave it.
    std::filesystem::permissions(folder.Path("bin/lora-modem"), std::filesystem::perms(0755));
    const CliRun run = RunProgram(folder.Path("bin/lora-modem"), {"ns", "devices"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "lora-modem: cannot start " + folder.Path("libexec/lora-modem/lora-modem-server") +
                           ": No such file or directory\n");
    // --version needs no server program, so it still exits 0.
    const CliRun read = RunProgram(folder.Path("bin/lora-modem"), {"--version"});
    EXPECT_EQ(read.status, 0) << "the modem's side needs nothing of it";
}

} // namespace
