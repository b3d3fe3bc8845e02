#include "link/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

speed_t SpeedCode(int32_t baudRate)
{
    switch (baudRate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    default: return B9600;
    }
}

tcflag_t CharacterSize(int32_t dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Two programs on one line interleave their bytes, which can ruin a firmware download, so the
// port is held for this descriptor alone. The advisory lock also holds against root, who is
// exempt from the terminal's exclusive mode; that mode in turn stops programs that take no lock.
// False only when someone else holds the lock.
bool HoldExclusively(int32_t fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    ::ioctl(fd, TIOCEXCL); // refused by drivers that have no such mode; the lock still holds
    return true;
}

// Bytes meant for a modem would overwrite a file, echo back from a FIFO or land on a screen:
// only a character device that is a terminal is a serial port.
bool IsSerialPort(int32_t fd)
{
    struct stat status{};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && ::isatty(fd) == 1;
}

// How an open port was found, given back on close so that a terminal opened by mistake is
// left as the user had it and an adapter as the system had set it. Several ports may be open at
// once on different threads.
struct FoundState {
    termios attributes{};
    bool attributesKnown = false;
    bool lowLatencyAdded = false;
    std::optional<serial_rs485> rs485; // the driver's record, when another was written
};

std::mutex foundStatesMutex;
std::map<int32_t, FoundState> foundStates;

// A USB-serial adapter holds received bytes up to its latency timer (16 ms on common chips),
// half of the 30 ms in which an answer must begin; low-latency mode hands them over at once.
// Drivers without the mode refuse the request, and the port works as before.
bool AddLowLatency(int32_t fd)
{
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY)) return false;
    info.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}

// What common USB-serial chips hold bytes back when their driver names no latency timer.
constexpr int kUsualLatencyTimerMs = 16;

// The latency timer of the USB-serial adapter behind the tty that path leads to (FTDI-style
// drivers show theirs in sysfs); 0 for a port that is not on USB (an on-board UART).
int LatencyTimerMs(const std::string &path)
{
    std::error_code error;
    const std::string name = std::filesystem::canonical(path, error).filename().string();
    if (error) return kUsualLatencyTimerMs;
    const std::filesystem::path device = "/sys/class/tty/" + name + "/device";
    std::ifstream timer(device / "latency_timer");
    int ms = 0;
    if (timer >> ms && ms >= 0) return ms;
    const std::string bus = std::filesystem::canonical(device, error).string();
    if (error) return kUsualLatencyTimerMs;
    return bus.find("/usb") != std::string::npos ? kUsualLatencyTimerMs : 0;
}

void RemoveLowLatency(int32_t fd)
{
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &info);
}

void KeepFoundState(int32_t fd)
{
    FoundState state;
    state.attributesKnown = ::tcgetattr(fd, &state.attributes) == 0;
    const std::lock_guard lock(foundStatesMutex);
    foundStates[fd] = state;
}

void NoteLowLatencyAdded(int32_t fd)
{
    const std::lock_guard lock(foundStatesMutex);
    foundStates[fd].lowLatencyAdded = true;
}

// The record as the system had it before the first write; a later setting keeps it.
void NoteRs485Found(int32_t fd, const serial_rs485 &found)
{
    const std::lock_guard lock(foundStatesMutex);
    std::optional<serial_rs485> &kept = foundStates[fd].rs485;
    if (!kept) kept = found;
}

// Fails harmlessly on an adapter that has gone.
void RestoreFoundState(int32_t fd)
{
    FoundState state;
    {
        const std::lock_guard lock(foundStatesMutex);
        const auto found = foundStates.find(fd);
        if (found == foundStates.end()) return;
        state = found->second;
        foundStates.erase(found);
    }
    if (state.rs485) ::ioctl(fd, TIOCSRS485, &*state.rs485);
    if (state.lowLatencyAdded) RemoveLowLatency(fd);
    if (state.attributesKnown) ::tcsetattr(fd, TCSANOW, &state.attributes);
}

// Fails with errno set, and the descriptor closed.
int32_t Refuse(int32_t fd, int error)
{
    ::close(fd);
    errno = error;
    return -1;
}

} // namespace

int32_t SerialOpen(const std::string &path, const CPOpenParamRType &settings)
{
    // Close-on-exec: a started child (a browser, say) must not keep the port and its lock.
    const int32_t fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd <= 0) return fd;
    if (!IsSerialPort(fd)) return Refuse(fd, ENOTTY);
    if (!HoldExclusively(fd)) return Refuse(fd, EBUSY);
    KeepFoundState(fd);
    SerialSetup(fd, settings);
    if (AddLowLatency(fd)) NoteLowLatencyAdded(fd);
    return fd;
}

void SerialSetup(int32_t fd, const CPOpenParamRType &settings)
{
    termios attributes;
    std::memset(&attributes, 0, sizeof attributes); // raw: no processing, VMIN = VTIME = 0
    const speed_t speed = SpeedCode(settings.BaudRate);
    attributes.c_cflag = speed | CREAD | CLOCAL | CharacterSize(settings.DataBits);
    cfsetispeed(&attributes, speed);
    cfsetospeed(&attributes, speed);
    if (settings.Parity == OddParity) attributes.c_cflag |= PARENB | PARODD;
    else if (settings.Parity == EvenParity) attributes.c_cflag |= PARENB;
    if (settings.StopBits == 2) attributes.c_cflag |= CSTOPB;
    if (settings.Flags & RtsCtsFlowControl) attributes.c_cflag |= CRTSCTS;
    ::tcflush(fd, TCIOFLUSH);
    ::tcsetattr(fd, TCSANOW, &attributes);
}

int32_t SerialBaudRate(int32_t baudRate)
{
    return SpeedCode(baudRate) == B9600 ? 9600 : baudRate;
}

int32_t SerialDataBits(int32_t dataBits)
{
    return CharacterSize(dataBits) == CS8 ? 8 : dataBits;
}

void SerialClose(int32_t fd)
{
    // The exclusive mode outlives this descriptor while anyone else has the terminal open.
    ::ioctl(fd, TIOCNXCL);
    RestoreFoundState(fd);
    ::close(fd); // releases the lock
}

int32_t SerialInCount(int32_t fd)
{
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) < 0) return 0;
    return waiting;
}

void SerialPurgeInput(int32_t fd)
{
    ::tcflush(fd, TCIFLUSH);
}

int32_t SerialRead(int32_t fd, uint8_t *buffer, int32_t count)
{
    return static_cast<int32_t>(::read(fd, buffer, static_cast<size_t>(count)));
}

int32_t SerialWrite(int32_t fd, const uint8_t *buffer, int32_t count)
{
    return static_cast<int32_t>(::write(fd, buffer, static_cast<size_t>(count)));
}

bool SerialWaitInput(int32_t fd, int timeoutMs)
{
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, timeoutMs) < 0) return errno == EINTR;
    return (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

int SerialHoldBackMs(int32_t fd, const std::string &path)
{
    serial_struct info{};
    // A pty, or a driver with no serial information, hands bytes over as they come.
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY)) return 0;
    return LatencyTimerMs(path);
}

std::optional<serial_rs485> SerialRs485(int32_t fd)
{
    serial_rs485 record{};
    if (::ioctl(fd, TIOCGRS485, &record) != 0) return std::nullopt;
    return record;
}

std::string SerialSetRs485(int32_t fd, const Rs485Wish &wish)
{
    if (wish.mode == Rs485Switch::Keep) return {};
    const std::optional<serial_rs485> found = SerialRs485(fd);
    if (!found) {
        // A USB adapter or a pty: without the mode there is nothing to switch off.
        if (errno == ENOTTY) return wish.mode == Rs485Switch::On ? kSwitchesByItself : "";
        return std::string("RS-485 mode unreadable: ") + std::strerror(errno);
    }
    serial_rs485 wanted = *Rs485RecordToWrite(*found, wish);
    // A port already as asked is left alone: some drivers move RTS on every write of the record.
    if (std::memcmp(&wanted, &*found, sizeof wanted) == 0) return {};
    if (::ioctl(fd, TIOCSRS485, &wanted) != 0) {
        // A UART driver without the mode still reports an empty record.
        return std::string("RS-485 mode refused: ") + (errno == ENOTTY ? "the driver has none" : std::strerror(errno));
    }
    NoteRs485Found(fd, *found);
    const std::optional<serial_rs485> taken = SerialRs485(fd);
    if (!taken) return std::string("RS-485 mode unreadable: ") + std::strerror(errno);
    return Rs485Shortfall(wish, *taken);
}

bool SerialHungUp(int32_t fd)
{
    pollfd watch{fd, POLLIN | POLLOUT, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL));
}
