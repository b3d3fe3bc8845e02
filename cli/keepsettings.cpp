/*
 * Saves a modem's settings to a private file before a firmware download, writes them back
 * afterwards and builds the messages about the outcome. Saving finds a data folder from the
 * environment and makes any folders that are missing. It then claims a fresh file name by
 * exclusive creation and only after that writes the file, removing it if the write fails.
 * Restoring reads the whole modem, writes each key that differs and reads again. It then sorts the
 * keys into restored and not restored, attaching the modem's error text to each key whose write
 * was refused.
 */
#include "cli/keepsettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/configfile.h"
#include "cli/errors.h"
#include "device/parameterwrite.h"
#include "device/wholemodem.h"
#include "link/kernelunit_v2.h"

namespace {

// The variable's folder with below added; empty when the variable names no absolute path.
std::string Folder(const char *variable, const char *below)
{
    const char *value = std::getenv(variable);
    // A relative or empty value counts as unset, so the caller falls back to the next variable.
    return value && *value == '/' ? std::string(value) + below : std::string();
}

// Each missing folder of path made, readable by its owner only.
void MakeFolders(const std::string &path)
{
    // The search starts at index 1 so the leading slash does not yield an empty folder. On the
    // last pass slash is npos and substr gives the whole path, so /a/b makes /a and then /a/b.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            throw CommandFailed(folder + ": " + std::strerror(errno));
        if (slash == std::string::npos) return;
    }
}

// The DevEUI as the file name takes it: hex digits only, anything else as "_".
std::string NamePart(const tp_LORAMODEM &image)
{
    const Parameter &parameter = *FindParameter("lorawan.dev_eui");
    std::string text = ValueText(ConfigValue{&parameter, StoredValue(parameter, image)});
    std::ranges::replace_if(text, [](unsigned char c) { return !std::isalnum(c); }, '_');
    return text;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A name no other save has: the file is created empty and exclusive before it is written.
std::string ClaimName(const std::string &stem)
{
    for (int copy = 1;; ++copy) {
        const std::string path = stem + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".toml";
        // O_EXCL makes the create fail with EEXIST when the name is taken, so two saves racing for
        // one name cannot both get it. The next attempt tries stem-2, then stem-3, and so on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) throw CommandFailed(path + ": " + std::strerror(errno));
    }
}

bool PlainWord(const std::string &text)
{
    return !text.empty() && std::ranges::all_of(text, [](unsigned char c) {
        return std::isalnum(c) || std::strchr("/._-+:@%", c);
    });
}

} // namespace

std::string SavedSettingsFolder()
{
    constexpr const char *kBelow = "/lora-modem-configurator/saved-settings";
    std::string folder = Folder("XDG_DATA_HOME", kBelow);
    if (folder.empty()) folder = Folder("HOME", (std::string("/.local/share") + kBelow).c_str());
    if (folder.empty()) throw CommandFailed("neither XDG_DATA_HOME nor HOME names a folder to save the settings in");
    return folder;
}

std::string SaveSettingsBeforeFlash(const tp_LORAMODEM &image)
{
    const std::string folder = SavedSettingsFolder();
    MakeFolders(folder);
    const std::string path = ClaimName(folder + "/" + NamePart(image) + "-" + UtcNow());
    try {
        WritePrivateFile(path, ConfigurationToml(ConfigurationOf(image, true)));
    } catch (const CommandFailed &) {
        ::unlink(path.c_str());
        throw;
    }
    return path;
}

Restoration RestoreSettings(const ModemContext &modem, const Configuration &saved)
{
    std::vector<std::pair<std::string, std::string>> refusals;
    ReadWholeModem(modem);
    const std::vector<Difference> writes = Differences(saved, modem.image);
    for (const Difference &write : writes) {
        // A failed write is recorded, not thrown, so the later keys are still written.
        const WriteOutcome outcome = WriteParameterItem(modem, write.item, write.data);
        // Both outcomes count as refusals. The error text is read right after the write, so it
        // belongs to this key.
        if (outcome == WriteOutcome::Failed || outcome == WriteOutcome::AddressNotChanged)
            refusals.emplace_back(write.key, modem.kernel.GetLastError());
    }
    ReadWholeModem(modem);
    Restoration restoration;
    const std::vector<Difference> left = Differences(saved, modem.image);
    // A written key counts as restored only when the second read no longer shows it as differing.
    // A write the modem took but did not keep ends up in notRestored with an empty refusal.
    for (const Difference &write : writes)
        if (std::ranges::none_of(left, [&write](const Difference &key) { return key.key == write.key; }))
            restoration.restored.push_back(write.key);
    for (const Difference &key : left) {
        const auto refusal = std::ranges::find(refusals, key.key, &std::pair<std::string, std::string>::first);
        restoration.notRestored.push_back({key, refusal == refusals.end() ? "" : refusal->second});
    }
    return restoration;
}

std::string NotRestoredLine(const NotRestored &key)
{
    return DifferenceLine(key.difference) + (key.refusal.empty() ? "" : " (refused: " + key.refusal + ")");
}

std::string NotRestoredKeys(const Restoration &restoration)
{
    std::string keys;
    for (const NotRestored &key : restoration.notRestored) keys += (keys.empty() ? "" : ", ") + key.difference.key;
    return keys;
}

std::string ApplyByHand(const std::string &file)
{
    // A name made only of letters, digits and /._-+:@% stays unquoted. Any other name goes in
    // single quotes, with each ' written as '\'' so that a shell reads the name back unchanged:
    // it's becomes 'it'\''s'.
    if (PlainWord(file)) return "lora-modem apply " + file;
    std::string quoted = "'";
    for (char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "lora-modem apply " + quoted + "'";
}

std::string SettingsStayIn(const std::string &file)
{
    return "the settings stay in " + file + "; apply them by hand: " + ApplyByHand(file);
}
