/*
 * Tests port enumeration. ListPorts scans a folder standing in for /dev and returns the matching
 * entries as one comma-joined text. ListsAsUart and ListUartPorts pick on-board and SPI UARTs by
 * node name and by the type a probe reports. The PortFolder fixture makes a fresh temporary folder
 * for each test, fills it with symbolic links to two pty slaves, and removes it afterwards. A
 * serial-information stub lets one test make a pty answer the type query.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/serial.h>
#include <linux/serial_core.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "link/serial.h"
#include "link/uartports.h"
#include "tests/fixtures/ptypair.h"
#include "tests/link/serialinfo_driver.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder standing in for /dev, holding links to pty slaves.
class PortFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the folder
        // it created.
        char pattern[] = "/tmp/listports-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // remove_all deletes the links themselves, never the pty slaves they point to.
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
    // ListPorts is expected to keep directory order, which is not sorted, so the expected text is
    // built from the actual listing.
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
    // This precondition shows that the pty refuses TIOCGSERIAL, so the ACM link is dropped for
    // that reason, while the USB link is listed without such a check.
    ASSERT_NE(answer, 0);

    Link("ttyACM0", first.slavePath);
    const std::string usb = Link("ttyUSB0", second.slavePath);
    EXPECT_EQ(ListPorts(folder), usb);
}

TEST_F(PortFolder, DanglingLinkIsSkipped)
{
    // The link target is never created, so the link dangles.
    Link("ttyUSB0", folder + "/gone");
    const std::string usb = Link("ttyUSB1", first.slavePath);
    EXPECT_EQ(ListPorts(folder), usb);
}

TEST_F(PortFolder, OtherNamesAreNotCandidates)
{
    // Only names that begin exactly with the USB prefix are listed: ttyS0 belongs to the UART
    // listing, and xttyUSB0 and the lower-case ttyusb0 do not match.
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
    // Double quotes surround a path holding a blank or a comma, so the comma separator stays
    // unambiguous.
    EXPECT_EQ(ListPorts(folder), GetParam().quoted ? "\"" + path + "\"" : path);
}

INSTANTIATE_TEST_SUITE_P(Names, PortNameTest,
    testing::Values(NameCase{"Plain", "ttyUSB0", false}, NameCase{"Blank", "ttyUSB my port", true},
                    NameCase{"Comma", "ttyUSB0,1", true}),
    [](const auto &info) { return info.param.name; });

// ---- On-board and SPI UARTs -----------------------------------------------------------------

struct UartNameCase {
    std::string name;
    std::optional<int> type;
    bool listed;
};

class UartFilterTest : public testing::TestWithParam<UartNameCase> {};

TEST_P(UartFilterTest, NameAndReportedTypeDecide)
{
    EXPECT_EQ(ListsAsUart(GetParam().name, GetParam().type), GetParam().listed);
}

// A name must be a known UART prefix followed by digits only, so a bare prefix, a suffix or a
// leading character is rejected, and so is PORT_UNKNOWN or no type at all.
INSTANTIATE_TEST_SUITE_P(
    Nodes, UartFilterTest,
    testing::Values(UartNameCase{"ttyS0", PORT_16550A, true}, UartNameCase{"ttyS31", PORT_UNKNOWN, false},
                    UartNameCase{"ttyS1", std::nullopt, false}, UartNameCase{"ttyAMA0", PORT_AMBA, true},
                    UartNameCase{"ttySC1", PORT_SC16IS7XX, true}, UartNameCase{"ttymxc2", PORT_IMX, true},
                    UartNameCase{"ttyO4", PORT_OMAP, true}, UartNameCase{"ttyTHS0", PORT_TEGRA, true},
                    UartNameCase{"ttyUSB0", PORT_16550A, false}, UartNameCase{"ttyS", PORT_16550A, false},
                    UartNameCase{"ttyS0-emu", PORT_16550A, false}, UartNameCase{"ttyAMA", PORT_AMBA, false},
                    UartNameCase{"xttyS0", PORT_16550A, false}),
    [](const auto &info) {
        std::string name = info.param.name + "_" + (info.param.type ? std::to_string(*info.param.type) : "none");
        // Test names may hold only letters, digits and underscores, so '-' is replaced.
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(PortFolder, UartsWithAKnownTypeAreListedSortedAndProbedByName)
{
    const std::string uart1 = Link("ttyS1", first.slavePath);
    const std::string spare = Link("ttyS2", second.slavePath);
    const std::string hat = Link("ttySC0", second.slavePath);
    const std::string uart0 = Link("ttyAMA0", first.slavePath);
    Link("ttyUSB0", first.slavePath);
    std::vector<std::string> probed;
    // The probe records every path it is asked about and reports PORT_UNKNOWN only for spare.
    const UartTypeProbe probe = [&](const std::string &path) -> std::optional<int> {
        probed.push_back(path);
        return path == spare ? PORT_UNKNOWN : PORT_16550A;
    };
    // Expected in path order: ttyAMA0, then ttyS1 ('1' sorts before 'C'), then ttySC0; spare drops
    // out and ttyUSB0 is no UART name.
    EXPECT_EQ(ListUartPorts(folder, probe), (std::vector<std::string>{uart0, uart1, hat}));
    // The probe call order is not part of the check, so it is sorted first; ttyUSB0 never appears
    // because its name does not qualify.
    std::sort(probed.begin(), probed.end());
    EXPECT_EQ(probed, (std::vector<std::string>{uart0, uart1, spare, hat}));
}

TEST_F(PortFolder, PtyBehindAUartNameIsNoUart)
{
    Link("ttyS0", first.slavePath);
    // The default probe gets no type from a pty, and a missing folder lists nothing.
    EXPECT_EQ(ListUartPorts(folder), std::vector<std::string>{});
    EXPECT_EQ(ListUartPorts(folder + "/missing"), std::vector<std::string>{});
}

TEST_F(PortFolder, DriverReportingAUartTypeIsListed)
{
    const std::string uart = Link("ttyS0", first.slavePath);
    // The stub makes this pty answer the serial-information query, so the default probe now finds
    // a type and lists it.
    ServeSerialInfo(first.slavePath, 0);
    const std::vector<std::string> listed = ListUartPorts(folder);
    StopServingSerialInfo();
    EXPECT_EQ(listed, std::vector<std::string>{uart});
}

} // namespace
