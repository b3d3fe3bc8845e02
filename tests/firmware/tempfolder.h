#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    std::string Path(const std::string &name) const;
    std::string Write(const std::string &name, const std::string &content) const; // returns Path(name)
    std::string Read(const std::string &name) const;
    std::vector<std::string> Names() const; // sorted names of the entries

private:
    std::filesystem::path root_;
};
