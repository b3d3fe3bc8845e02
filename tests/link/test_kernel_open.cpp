/*
 * Checks how TExchangeKernel opens a serial terminal, using a pseudo-terminal pair in place of a
 * real port. Each test reads the terminal's state back after the open, through tcgetattr, through
 * the recorded attribute request, or through a descriptor of its own. The parameterised setup
 * cases map baud rate, data bits, parity, stop bits and flow-control flags to the expected speed
 * constant and control bits. The other tests cover the kernel's default fields, its failure text
 * and OpenError codes, exclusive mode held only between Open and Close, refusal of paths that are
 * no terminal, and restoring a terminal's earlier attributes on Close. Every test builds its own
 * kernel and pty, so tests share no state.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "link/kernelunit_v2.h"
#include "tests/fixtures/ptypair.h"
#include "tests/fixtures/tempfolder.h"
#include "tests/link/termios_recorder.h"

namespace {

// ---- Terminal set-up through Open ----------------------------------------------------------

struct SetupCase {
    // Also serves as the generated test name, so it may hold only letters, digits and underscores,
    // as the name generator below returns it unchanged.
    std::string name;
    CPOpenParamRType settings;
    // The termios speed constant expected for both input and output; for a 14400 request it is
    // B9600.
    speed_t speed;
    // The CSIZE bits expected in the requested control flags, one of CS5 to CS8.
    tcflag_t characterSize;
    bool parityOn;
    bool parityOdd;
    bool twoStopBits;
    bool rtsCts;
};

// Fields go in the order baud, data bits, parity, stop bits, flags; the last value, 2048, matches
// the Reserved default that FreshKernelHasItsDefaults expects.
CPOpenParamRType Settings(int32_t baud, int32_t dataBits, TParityType parity, int32_t stopBits, TSerialFlags flags)
{
    return CPOpenParamRType{baud, dataBits, parity, stopBits, flags, 2048};
}

class SerialSetupTest : public testing::TestWithParam<SetupCase> {};

TEST_P(SerialSetupTest, OpensRawWithRequestedLineSettings)
{
    const SetupCase &c = GetParam();
    PtyPair pty;
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(pty.slavePath, &c.settings));

    termios actual{};
    ASSERT_EQ(::tcgetattr(kernel.Handle, &actual), 0);
    // With all input, output and local flags cleared and VMIN and VTIME both 0, the terminal is
    // raw and a read returns at once with whatever bytes are waiting.
    EXPECT_EQ(actual.c_iflag, 0u);
    EXPECT_EQ(actual.c_oflag, 0u);
    EXPECT_EQ(actual.c_lflag, 0u);
    EXPECT_EQ(actual.c_cc[VMIN], 0);
    EXPECT_EQ(actual.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetispeed(&actual), c.speed);
    EXPECT_EQ(::cfgetospeed(&actual), c.speed);
    // CLOCAL is expected in every case, whatever the other settings.
    EXPECT_TRUE(actual.c_cflag & CLOCAL);
    EXPECT_EQ((actual.c_cflag & PARODD) != 0, c.parityOdd);
    EXPECT_EQ((actual.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ((actual.c_cflag & CRTSCTS) != 0, c.rtsCts);

    // Character size and parity enable as handed to the terminal (a pty keeps neither).
    termios requested{};
    ASSERT_TRUE(RequestedAttributes(kernel.Handle, requested));
    EXPECT_EQ(requested.c_cflag & CSIZE, c.characterSize);
    EXPECT_EQ((requested.c_cflag & PARENB) != 0, c.parityOn);
    EXPECT_TRUE(requested.c_cflag & CREAD);
    // On Linux the B constants live inside the CBAUD bits, so masking the requested flags with
    // CBAUD must give the speed constant itself.
    EXPECT_EQ(requested.c_cflag & CBAUD, c.speed);
}

// Edge cases: 14400 has no termios constant and expects B9600; 4 and 9 data bits both expect CS8;
// 3 stop bits expect one (CSTOPB clear); odd parity sets PARENB and PARODD, even parity only
// PARENB.
INSTANTIATE_TEST_SUITE_P(Settings, SerialSetupTest,
    testing::Values(
        SetupCase{"Default19200_8N1", Settings(19200, 8, NoneParity, 1, 0), B19200, CS8, false, false, false, false},
        SetupCase{"Rate9600", Settings(9600, 8, NoneParity, 1, 0), B9600, CS8, false, false, false, false},
        SetupCase{"Rate14400FallsBackTo9600", Settings(14400, 8, NoneParity, 1, 0), B9600, CS8, false, false, false,
                  false},
        SetupCase{"Rate50", Settings(50, 8, NoneParity, 1, 0), B50, CS8, false, false, false, false},
        SetupCase{"Rate115200", Settings(115200, 8, NoneParity, 1, 0), B115200, CS8, false, false, false, false},
        SetupCase{"Rate460800", Settings(460800, 8, NoneParity, 1, 0), B460800, CS8, false, false, false, false},
        SetupCase{"DataBits4GivesCs8", Settings(19200, 4, NoneParity, 1, 0), B19200, CS8, false, false, false, false},
        SetupCase{"DataBits9GivesCs8", Settings(19200, 9, NoneParity, 1, 0), B19200, CS8, false, false, false, false},
        SetupCase{"DataBits5", Settings(19200, 5, NoneParity, 1, 0), B19200, CS5, false, false, false, false},
        SetupCase{"DataBits6", Settings(19200, 6, NoneParity, 1, 0), B19200, CS6, false, false, false, false},
        SetupCase{"DataBits7", Settings(19200, 7, NoneParity, 1, 0), B19200, CS7, false, false, false, false},
        SetupCase{"OddParity", Settings(19200, 8, OddParity, 1, 0), B19200, CS8, true, true, false, false},
        SetupCase{"EvenParity", Settings(19200, 8, EvenParity, 1, 0), B19200, CS8, true, false, false, false},
        SetupCase{"TwoStopBits", Settings(19200, 8, NoneParity, 2, 0), B19200, CS8, false, false, true, false},
        SetupCase{"ThreeStopBitsMeansOne", Settings(19200, 8, NoneParity, 3, 0), B19200, CS8, false, false, false,
                  false},
        SetupCase{"RtsCts", Settings(19200, 8, NoneParity, 1, RtsCtsFlowControl), B19200, CS8, false, false, false,
                  true},
        SetupCase{"Everything", Settings(38400, 7, OddParity, 2, RtsCtsFlowControl), B38400, CS7, true, true, true,
                  true}),
    [](const auto &info) { return info.param.name; });

// ---- Kernel object -------------------------------------------------------------------------

TEST(Kernel, FreshKernelHasItsDefaults)
{
    // A closed kernel has Handle 0, not -1; the OpenParams defaults equal Settings(19200, 8,
    // NoneParity, 1, 0).
    TExchangeKernel kernel;
    EXPECT_EQ(kernel.Handle, 0);
    EXPECT_EQ(kernel.PortName, "");
    EXPECT_EQ(kernel.GetLastError(), "");
    EXPECT_FALSE(kernel.Opened);
    EXPECT_EQ(kernel.OpenParams.BaudRate, 19200);
    EXPECT_EQ(kernel.OpenParams.DataBits, 8);
    EXPECT_EQ(kernel.OpenParams.Parity, NoneParity);
    EXPECT_EQ(kernel.OpenParams.StopBits, 1);
    EXPECT_EQ(kernel.OpenParams.Flags, 0);
    EXPECT_EQ(kernel.OpenParams.Reserved, 2048);
    EXPECT_FALSE(kernel.Abort);
    EXPECT_FALSE(kernel.DMAOn);
    EXPECT_EQ(kernel.DMAAddress, 0);
    EXPECT_FALSE(kernel.Busy);
    EXPECT_EQ(kernel.ModbusAddress, 85);
}

TEST(Kernel, OpeningMissingPathFailsWithBusyText)
{
    TExchangeKernel kernel;
    // Even after a failed open, PortName holds the path and Handle is at most 0, so callers must
    // test Opened rather than Handle; the error text, trailing blank included, is compared
    // exactly.
    EXPECT_FALSE(kernel.Open("/nonexistent/ttyUSB9"));
    EXPECT_FALSE(kernel.Opened);
    EXPECT_LE(kernel.Handle, 0);
    EXPECT_EQ(kernel.PortName, "/nonexistent/ttyUSB9");
    EXPECT_EQ(kernel.GetLastError(), "Port \"/nonexistent/ttyUSB9\" busy or not exist ");
}

TEST(Kernel, FailedOpenStillTakesTheSettings)
{
    TExchangeKernel kernel;
    const CPOpenParamRType settings = Settings(9600, 7, EvenParity, 2, 0);
    // The settings are stored even though the open fails, so a later Open without settings would
    // use them.
    EXPECT_FALSE(kernel.Open("/nonexistent/ttyUSB9", &settings));
    EXPECT_EQ(kernel.OpenParams.BaudRate, 9600);
    EXPECT_EQ(kernel.OpenParams.Parity, EvenParity);
}

TEST(Kernel, OpenWithoutSettingsKeepsThePreviousOnes)
{
    PtyPair pty;
    TExchangeKernel kernel;
    const CPOpenParamRType settings = Settings(38400, 7, OddParity, 2, 0);
    ASSERT_TRUE(kernel.Open(pty.slavePath, &settings));
    // The port must be closed first, because a held port refuses a second open.
    kernel.Close();
    // With no settings pointer, Open reuses the stored OpenParams, so the terminal is set to 38400
    // again.
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    EXPECT_EQ(kernel.OpenParams.BaudRate, 38400);
    termios actual{};
    ASSERT_EQ(::tcgetattr(kernel.Handle, &actual), 0);
    EXPECT_EQ(::cfgetospeed(&actual), static_cast<speed_t>(B38400));
}

TEST(Kernel, SuccessfulOpenKeepsTheLastErrorText)
{
    PtyPair pty;
    TExchangeKernel kernel;
    ASSERT_FALSE(kernel.Open("/nonexistent/ttyUSB9"));
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    EXPECT_TRUE(kernel.Opened);
    EXPECT_GT(kernel.Handle, 0);
    EXPECT_EQ(kernel.PortName, pty.slavePath);
    // A successful open does not clear the earlier error text, so GetLastError alone cannot tell
    // whether the port is open.
    EXPECT_EQ(kernel.GetLastError(), "Port \"/nonexistent/ttyUSB9\" busy or not exist ");
}

TEST(Kernel, CloseOnNeverOpenedKernelSetsAbortAndNextOpenClearsIt)
{
    PtyPair pty;
    TExchangeKernel kernel;
    // Close is harmless on a kernel that never opened: Handle stays 0, and Abort is set until the
    // next successful Open clears it.
    kernel.Close();
    EXPECT_EQ(kernel.Handle, 0);
    EXPECT_FALSE(kernel.Opened);
    EXPECT_TRUE(kernel.Abort);
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    EXPECT_FALSE(kernel.Abort);
}

TEST(Kernel, CloseReleasesTheDescriptor)
{
    PtyPair pty;
    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    // The descriptor is saved because Close resets Handle to 0.
    const int fd = kernel.Handle;
    kernel.Close();
    EXPECT_EQ(kernel.Handle, 0);
    EXPECT_FALSE(kernel.Opened);
    EXPECT_TRUE(kernel.Abort);
    termios attributes{};
    EXPECT_NE(::tcgetattr(fd, &attributes), 0); // no longer open
}

// ---- Exclusive use of the port -------------------------------------------------------------

// Whether the terminal at path is in exclusive mode, asked through a descriptor of its own
// (root may open it all the same); -1 when it cannot be asked.
int ExclusiveMode(const std::string &path)
{
    // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the terminal from
    // becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int exclusive = -1;
    // TIOCGEXCL gives 1 or 0; any failure becomes -1, which matches neither expected value.
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = -1;
    ::close(fd);
    return exclusive;
}

TEST(Kernel, HeldPortRefusesASecondOpenUntilClosed)
{
    PtyPair pty;
    TExchangeKernel first;
    TExchangeKernel second;
    ASSERT_TRUE(first.Open(pty.slavePath));

    // The second kernel gets the same busy text as a missing path, while the first stays open.
    EXPECT_FALSE(second.Open(pty.slavePath));
    EXPECT_FALSE(second.Opened);
    EXPECT_LE(second.Handle, 0);
    EXPECT_EQ(second.GetLastError(), "Port \"" + pty.slavePath + "\" busy or not exist ");
    EXPECT_TRUE(first.Opened);

    first.Close();
    // Exclusivity ends at Close, so the second kernel can now open the port.
    EXPECT_TRUE(second.Open(pty.slavePath)) << second.GetLastError();
    EXPECT_GT(second.Handle, 0);
}

TEST(Kernel, TerminalIsExclusiveOnlyWhileOpen)
{
    PtyPair pty;
    TExchangeKernel kernel;
    // Precondition: a fresh pty is not in exclusive mode.
    ASSERT_EQ(ExclusiveMode(pty.slavePath), 0);
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    EXPECT_EQ(ExclusiveMode(pty.slavePath), 1);
    kernel.Close();
    EXPECT_EQ(ExclusiveMode(pty.slavePath), 0);
}

// ---- Only a terminal is a serial port -------------------------------------------------------

// A path that opens but is no serial port; make creates it in folder and returns its path.
struct NotAPortCase {
    std::string name;
    // Makes the path inside the given folder and returns it.
    std::function<std::string(const TempFolder &)> make;
    // The errno the kernel is expected to leave in OpenError.
    int openError;
};

class NotASerialPortTest : public testing::TestWithParam<NotAPortCase> {};

TEST_P(NotASerialPortTest, RefusesBeforeWritingAnything)
{
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    // The size is taken before the open so the test can show that Open wrote nothing.
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open(path));
    EXPECT_FALSE(kernel.Opened);
    EXPECT_LE(kernel.Handle, 0);
    // Every case gives the same error text, so OpenError alone tells them apart.
    EXPECT_EQ(kernel.OpenError, GetParam().openError);
    EXPECT_EQ(kernel.GetLastError(), "Port \"" + path + "\" busy or not exist ");
    // Close after a refused open must not touch the path either, so the checks below come after
    // it.
    kernel.Close();

    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    if (S_ISREG(before.st_mode)) {
        // For a regular file the content must match, byte for byte, what make wrote.
        EXPECT_EQ(folder.Read("victim.toml"), "[lorawan]\nclass = \"A\"\n");
    }
    if (S_ISFIFO(before.st_mode)) { // nothing waits in the FIFO
        // A non-blocking reader opens even with no writer present.
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        char byte = 0;
        // An empty FIFO reads 0 or -1, so a byte written by the kernel would show as 1.
        EXPECT_LE(::read(reader, &byte, 1), 0);
        ::close(reader);
    }
}

// A regular file, a FIFO and /dev/null, a character device that is no terminal, all expect ENOTTY;
// the folder's own path expects EISDIR.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotASerialPortTest,
    testing::Values(
        NotAPortCase{"RegularFile", [](const TempFolder &f) { return f.Write("victim.toml", "[lorawan]\nclass = \"A\"\n"); },
                     ENOTTY},
        NotAPortCase{"Fifo",
                     [](const TempFolder &f) {
                         const std::string path = f.Path("fifo");
                         ::mkfifo(path.c_str(), 0600);
                         return path;
                     },
                     ENOTTY},
        NotAPortCase{"CharacterDeviceThatIsNoTerminal", [](const TempFolder &) { return std::string("/dev/null"); },
                     ENOTTY},
        NotAPortCase{"Folder", [](const TempFolder &f) { return f.Path(""); }, EISDIR}),
    [](const auto &info) { return info.param.name; });

TEST(Kernel, MissingPathGivesItsSystemError)
{
    TExchangeKernel kernel;
    EXPECT_FALSE(kernel.Open("/nonexistent/ttyUSB9"));
    // A missing path keeps the system's ENOENT rather than a busy code.
    EXPECT_EQ(kernel.OpenError, ENOENT);
}

TEST(Kernel, HeldPortGivesBusy)
{
    PtyPair pty;
    TExchangeKernel first;
    TExchangeKernel second;
    ASSERT_TRUE(first.Open(pty.slavePath));
    EXPECT_FALSE(second.Open(pty.slavePath));
    EXPECT_EQ(second.OpenError, EBUSY);
    first.Close();
    ASSERT_TRUE(second.Open(pty.slavePath));
    // Unlike the error text, OpenError is reset to 0 by a successful open.
    EXPECT_EQ(second.OpenError, 0);
}

// A terminal opened by mistake (the user's own, say) is left as it was found.
TEST(Kernel, CloseGivesTheTerminalBackItsAttributes)
{
    PtyPair pty;
    const int user = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(user, 0);
    termios found{};
    ASSERT_EQ(::tcgetattr(user, &found), 0);
    // These settings put the user's descriptor into cooked mode at 9600, clearly unlike the raw
    // 19200 the kernel sets.
    found.c_iflag = ICRNL | IXON;
    found.c_oflag = OPOST | ONLCR;
    found.c_lflag = ICANON | ECHO | ECHOE | ISIG;
    ::cfsetispeed(&found, B9600);
    ::cfsetospeed(&found, B9600);
    ASSERT_EQ(::tcsetattr(user, TCSANOW, &found), 0);
    // They are read back so that found holds what the driver actually kept, for exact comparison
    // after Close.
    ASSERT_EQ(::tcgetattr(user, &found), 0);

    TExchangeKernel kernel;
    ASSERT_TRUE(kernel.Open(pty.slavePath));
    termios whileOpen{};
    ASSERT_EQ(::tcgetattr(user, &whileOpen), 0);
    // Asserting the raw, 19200 state first proves that Open really changed the terminal, so the
    // restore check below means something.
    ASSERT_EQ(whileOpen.c_lflag, 0u);
    ASSERT_EQ(::cfgetospeed(&whileOpen), static_cast<speed_t>(B19200));
    kernel.Close();

    termios after{};
    ASSERT_EQ(::tcgetattr(user, &after), 0);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    // All four flag words and the output speed must match the attributes found before the open.
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
    ::close(user);
}

} // namespace
