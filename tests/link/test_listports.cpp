#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "link/serial.h"
#include "tests/fixtures/ptypair.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder standing in for /dev, holding links to pty slaves.
class PortFolder : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/listports-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Link(const std::string &name, const std::string &target)
    {
        const std::string path = folder + "/" + name;
        fs::create_symlink(target, path);
        return path;
    }

    // Paths of the folder's entries in the order the directory listing gives them.
    std::vector<std::string> ListingOrder(const std::string &prefix) const
    {
        std::vector<std::string> paths;
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(prefix)) paths.push_back(folder + "/" + entry.path().filename().string());
        return paths;
    }

    std::string folder;
    PtyPair first;
    PtyPair second;
};

TEST_F(PortFolder, EmptyFolderGivesEmptyText)
{
    EXPECT_EQ(ListPorts(folder), "");
}

TEST_F(PortFolder, MissingFolderGivesEmptyText)
{
    EXPECT_EQ(ListPorts(folder + "/missing"), "");
}

TEST_F(PortFolder, TwoUsbPortsAreJoinedByCommaInListingOrder)
{
    Link("ttyUSB0", first.slavePath);
    Link("ttyUSB1", second.slavePath);
    const std::vector<std::string> order = ListingOrder("ttyUSB");
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(ListPorts(folder), order[0] + "," + order[1]);
}

TEST_F(PortFolder, AcmNodeWithoutSerialInformationIsRefused)
{
    // A pty has no serial driver behind it: it refuses the serial-information query.
    const int fd = ::open(first.slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GT(fd, 0);
    serial_struct info{};
    const int answer = ::ioctl(fd, TIOCGSERIAL, &info);
    ::close(fd);
    ASSERT_NE(answer, 0);

    Link("ttyACM0", first.slavePath);
    const std::string usb = Link("ttyUSB0", second.slavePath);
    EXPECT_EQ(ListPorts(folder), usb);
}

TEST_F(PortFolder, DanglingLinkIsSkipped)
{
    Link("ttyUSB0", folder + "/gone");
    const std::string usb = Link("ttyUSB1", first.slavePath);
    EXPECT_EQ(ListPorts(folder), usb);
}

TEST_F(PortFolder, OtherNamesAreNotCandidates)
{
    Link("ttyS0", first.slavePath);
    Link("xttyUSB0", first.slavePath);
    Link("ttyusb0", second.slavePath);
    EXPECT_EQ(ListPorts(folder), "");
}

struct NameCase {
    std::string name;
    std::string linkName;
    bool quoted;
};

class PortNameTest : public PortFolder, public testing::WithParamInterface<NameCase> {};

TEST_P(PortNameTest, QuotesPathsWithBlankOrComma)
{
    const std::string path = Link(GetParam().linkName, first.slavePath);
    EXPECT_EQ(ListPorts(folder), GetParam().quoted ? "\"" + path + "\"" : path);
}

INSTANTIATE_TEST_SUITE_P(Names, PortNameTest,
    testing::Values(NameCase{"Plain", "ttyUSB0", false}, NameCase{"Blank", "ttyUSB my port", true},
                    NameCase{"Comma", "ttyUSB0,1", true}),
    [](const auto &info) { return info.param.name; });

} // namespace
