// An adapter's stable name, from the links udev makes for it in a folder that stands for /dev,
// and what its names lead to after a replug.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "link/adapteridentity.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"

namespace {

namespace fs = std::filesystem;

struct IdentityCase {
    const char *name;
    bool byId;   // udev made a by-id link for the adapter
    bool byPath; // and a by-path link
    bool otherAdapters; // links of other adapters stand beside them
    const char *expected; // "id", "path", or "kernel": the kernel name alone
};

std::ostream &operator<<(std::ostream &out, const IdentityCase &c) { return out << c.name; }

class StableNameTest : public testing::TestWithParam<IdentityCase> {};

TEST_P(StableNameTest, TakesTheNameThatNamesThisAdapter)
{
    TempFolder folder;
    PtyPair pty, other;
    const std::string dev = folder.Path("dev");
    fs::create_directories(dev + "/serial/by-id");
    fs::create_directories(dev + "/serial/by-path");
    fs::create_symlink(pty.slavePath, dev + "/ttyUSB0");
    fs::create_symlink(other.slavePath, dev + "/ttyUSB1");
    const std::string id = dev + "/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0";
    const std::string path = dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1.1:1.0-port0";
    if (GetParam().otherAdapters) {
        fs::create_symlink("../../ttyUSB1", dev + "/serial/by-id/usb-FTDI_FT232R_D4E5F6-if00-port0");
        fs::create_symlink("../../ttyUSB1", dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0");
    }
    if (GetParam().byId) fs::create_symlink("../../ttyUSB0", id);
    if (GetParam().byPath) fs::create_symlink("../../ttyUSB0", path);

    const std::string expected = std::string(GetParam().expected) == "id"     ? id
                                 : std::string(GetParam().expected) == "path" ? path
                                                                              : dev + "/ttyUSB0";
    EXPECT_EQ(StableAdapterName(dev + "/ttyUSB0", dev), expected);
    // A stable name given is its own stable name.
    EXPECT_EQ(StableAdapterName(expected, dev), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Link, StableNameTest,
    testing::Values(IdentityCase{"ById", true, false, false, "id"}, IdentityCase{"ByIdBeforeByPath", true, true, true, "id"},
                    IdentityCase{"ByPathAlone", false, true, true, "path"},
                    IdentityCase{"NeitherKeepsThePath", false, false, true, "kernel"}),
    [](const auto &info) { return std::string(info.param.name); });

// After a replug the stable name leads to the adapter's new kernel name; while it is away, nowhere.
TEST(KernelNameNowTest, FollowsTheStableNameToTheKernelName)
{
    TempFolder folder;
    const std::string dev = folder.Path("dev");
    const std::string id = dev + "/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0";
    fs::create_directories(dev + "/serial/by-id");
    auto pty = std::make_unique<PtyPair>();
    fs::create_symlink(pty->slavePath, dev + "/ttyUSB0");
    fs::create_symlink("../../ttyUSB0", id);
    EXPECT_EQ(KernelNameNow(id, dev), dev + "/ttyUSB0");

    fs::remove(id);
    fs::remove(dev + "/ttyUSB0");
    pty.reset();
    EXPECT_EQ(KernelNameNow(id, dev), "");
    EXPECT_EQ(NodeBehind(id), "");

    pty = std::make_unique<PtyPair>();
    fs::create_symlink(pty->slavePath, dev + "/ttyUSB1");
    fs::create_symlink("../../ttyUSB1", id);
    EXPECT_EQ(KernelNameNow(id, dev), dev + "/ttyUSB1");
    EXPECT_EQ(NodeBehind(id), pty->slavePath);
}

} // namespace
