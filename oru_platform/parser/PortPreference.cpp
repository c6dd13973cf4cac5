/*
 * Stores the control port of a host application in a JSON preference file and reads the allowed
 * origins from the same file. Saving loads the whole object, replaces one key and writes
 * everything back, so the other entries survive. The text is complete before any file is opened,
 * and the real file changes only at the final rename.
 */
#include "parser/PortPreference.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "parser/JsonParser.h"

using nlohmann::json;

std::string oruHomeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, so a fixed size takes over.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry also returns 0, with found left null, so both need checking. The
    // strings point into buffer and are copied into the returned string before it is freed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return std::string();
}

std::string oruPreferenceFileName(const std::string& hostApplication) {
    // Both Adobe hosts share this file, which is why the port key has to tell them apart.
    if (hostApplication.find("Adobe") != std::string::npos) return "AdobePreferences.json";
    if (hostApplication.find("Avid") != std::string::npos) return "AvidPreferences.json";
    return std::string();
}

std::string oruPreferencePortKey(const std::string& hostApplication) {
    if (hostApplication.find("AdobePremiere") != std::string::npos) return "AdobePremiereProPort";
    if (hostApplication.find("AdobeAfter") != std::string::npos) return "AdobeAfterEffectsPort";
    return hostApplication + "Port";
}

std::string oruPreferenceFilePath(const std::string& hostApplication) {
    return oruHomeDirectory() + "/Library/Application Support/" + kOruPreferenceFolder + "/" +
           oruPreferenceFileName(hostApplication);
}

namespace {

// What can be read of the file: the readable part of a damaged file, or an empty
// object when nothing usable is there (also when the readable part is no object).
json readPreferenceObject(const std::string& path) {
    json value = json::object();
    std::ifstream in(path);
    if (!in) return value;
    try {
        in >> value;
    } catch (const std::exception&) {
        // keeps whatever the parser had built before the fault
    }
    // Assigning by string key throws on an array or a number, so callers are promised an object.
    if (!value.is_object()) value = json::object();
    return value;
}

// write may take fewer bytes than asked: if 6 of 10 go out, the next call starts at offset 6 with
// 4 left.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::vector<std::string> oruReadAllowedOrigins(const std::string& hostApplication) {
    std::vector<std::string> origins;
    // Without a file name the path would be the folder itself.
    if (oruPreferenceFileName(hostApplication).empty()) return origins;
    const json value = readPreferenceObject(oruPreferenceFilePath(hostApplication));
    const auto it = value.find("allowedOrigins");
    if (it == value.end() || !it->is_array()) return origins;
    for (const auto& item : *it) {
        if (item.is_string()) origins.push_back(item.get<std::string>());
    }
    return origins;
}

void JsonParser::writePortPreference(std::string hostApplication, int port) {
    const std::string home = oruHomeDirectory();
    const std::string fileName = oruPreferenceFileName(hostApplication);
    if (home.empty() || fileName.empty()) {
        std::cerr << "Error creating the file." << std::endl;
        return;
    }
    const std::string path = oruPreferenceFilePath(hostApplication);
    // Kept beside the target because rename cannot move a file across file systems.
    const std::string temporary = path + ".tmp";

    std::string text;
    try {
        json value = readPreferenceObject(path);
        value[oruPreferencePortKey(hostApplication)] = port;
        // dump throws if a string is not valid UTF-8; the catch then returns with the disk
        // untouched.
        text = value.dump(4);
    } catch (const std::exception&) {
        std::cerr << "Error saving the file." << std::endl;
        return;
    }

    // O_TRUNC clears a leftover temporary file. The folder must already exist, since open does not
    // create it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::cerr << "Error creating the file." << std::endl;
        return;
    }
    // Syncing before the rename keeps the final name from pointing at data that never reached the
    // disk.
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // A separate statement, so the descriptor is closed even when writing failed.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        std::cerr << "Error saving the file." << std::endl;
        return;
    }
    std::cout << "JSON data has been updated or created." << std::endl;
}
