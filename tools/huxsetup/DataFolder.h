// The data folder's own folders as the runner and its set-up need them: made when missing, and
// when they cannot be used, the folder, the cause and what to do said in one line. Nothing here
// throws: a folder this user cannot enter is a message, not an abort.
#pragma once
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"
#include "SetupFiles.h"

namespace DataFolder {

inline std::string UserName(uid_t uid) {
    char buffer[1024];
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
    return "number " + std::to_string(uid);
}

// Which folder a piece of advice is about, so that it names the option that avoids it: one of
// the data folder's own, the folder a missing data folder is to be made in, or the frames folder.
enum class Place { kData, kDataParent, kFrames };

// "belongs to user U; " and what to do about a folder of `owner` this user may not use as the run
// needs.
inline std::string OwnerAdvice(uid_t owner, Place place) {
    const std::string whose = "belongs to user " + UserName(owner) + "; ";
    switch (place) {
    case Place::kDataParent: return whose + "give a --data folder where your user can write";
    case Place::kFrames: return whose + "write the frames as that user, or give another --frames folder";
    case Place::kData: break;
    }
    return whose + "use the data folder as that user, or give another --data folder";
}

// What to do about a folder this user may not use as the run needs: use it as its owner, or give
// this user `access` ("access", "write access") to it.
inline std::string AccessAdvice(const std::string& folder, const char* access, Place place = Place::kData) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && info.st_uid != ::geteuid())
        return "it " + OwnerAdvice(info.st_uid, place);
    return std::string("give your user ") + access + " to it (chmod u+rwx " + folder + ")";
}

// Advice that fits why something cannot be made or written in `folder` ("; ..."), or empty.
inline std::string WriteAdvice(int error, const std::string& folder, Place place = Place::kData) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "; free some space on its disk and run again";
    case EACCES:
    case EPERM: {
        struct stat info {};
        if (::stat(folder.c_str(), &info) == 0 && info.st_uid != ::geteuid())
            return "; " + folder + " " + OwnerAdvice(info.st_uid, place);
        return "; give your user write access to " + folder + " (chmod u+rwx " + folder + ")";
    }
    case EROFS:
        return place == Place::kFrames ? "; give a --frames folder on a disk that can be written"
                                       : "; give a --data folder on a disk that can be written";
    default: return "";
    }
}

// The nearest folder on the way to `path` that is there (`path` itself when it is): where making
// what is missing was refused. `path` when none is found.
inline std::string NearestThere(const std::string& path) {
    std::error_code where;
    std::filesystem::path at = std::filesystem::absolute(path, where).lexically_normal();
    if (where) return path;
    for (;;) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) return at.string();
        const std::filesystem::path parent = at.parent_path();
        if (parent.empty() || parent == at) return path;
        at = parent;
    }
}

// WriteAdvice for a write refused in or below the device folder `devicePath` ("flash0:/tzo/module"):
// about the nearest folder on its way that is there, where the write was refused.
inline std::string DeviceWriteAdvice(int error, const std::string& devicePath) {
    const size_t colon = devicePath.find(':');
    if (colon == std::string::npos) return {};
    std::filesystem::path at = HostControl::DeviceFolder(devicePath.substr(0, colon + 1));
    if (at.empty()) return {};
    for (const auto& part : std::filesystem::path(devicePath.substr(colon + 1)).relative_path()) {
        struct stat info {};
        if (::stat((at / part).c_str(), &info) != 0) break;
        at /= part;
    }
    return WriteAdvice(error, at.string());
}

// Why a folder that is there cannot be used as the run needs it (entered and read, and written
// when `write`), or empty.
inline std::string UseProblem(const std::string& folder, bool write, Place place = Place::kData) {
    const char* lacks = nullptr;
    bool writing = false;
    if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) {
        lacks = " cannot be entered: ";
    } else if (::faccessat(AT_FDCWD, folder.c_str(), R_OK, AT_EACCESS) != 0) {
        lacks = " cannot be read: ";
    } else if (write && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        lacks = " cannot be written: ";
        writing = true;
    }
    if (lacks == nullptr) return {};
    const int error = errno;
    return folder + lacks + std::strerror(error) + "; " +
           (error == EROFS ? "give a --data folder on a disk that can be written"
                           : AccessAdvice(folder, writing ? "write access" : "access", place));
}

// Makes `folder` and the folders on its way when missing; a folder that is there must be one this
// user can enter and read. Empty, or what keeps it from being used: the folder or file on its way
// at fault, the cause and what to do.
inline std::string Make(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return folder + " is a file, not a folder; move it away, or give another --data folder";
        return UseProblem(folder, false);
    }
    // A link that leads nowhere: the folder is not made through it, somewhere the user did not say.
    const int error = errno;
    if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code unread;
        const std::string target = std::filesystem::read_symlink(folder, unread).string();
        if (error == ELOOP)
            return folder + " is a link to " + target + " that leads round in a loop; remove it, or give another --data folder";
        return folder + " is a link to " + target + ", which " +
               (error == ENOENT ? std::string("is not there") : std::string("cannot be reached: ") + std::strerror(error)) +
               "; make " + target + " a folder, or remove the link, or give another --data folder";
    }
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (!made) return {};
    // The nearest folder on the way that is there says why: a file in place of a folder, or one
    // this user cannot enter or write. Walked by its full path: a relative one goes through the
    // current folder, which "." names only to a user who may enter it.
    std::error_code where;
    const std::filesystem::path full = std::filesystem::absolute(folder, where);
    if (where)
        return folder + " cannot be created: the current folder cannot be found (" + where.message() +
               "); give the --data folder by its full path";
    std::string nearest = folder;
    for (std::filesystem::path at = full.lexically_normal();;) {
        const std::filesystem::path parent = at.parent_path();
        if (parent.empty() || parent == at) break;
        const std::string there = parent.string();
        if (::stat(there.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return there + " is a file, not a folder; move it away, or give another --data folder";
            // The folder the data folder is to be made in: its owner cannot help a user who
            // runs as another; another --data folder can.
            const std::string problem = UseProblem(there, true, Place::kDataParent);
            if (!problem.empty()) return problem;
            nearest = there;
            break;
        }
        at = parent;
    }
    return folder + " cannot be created: " + made.message() + WriteAdvice(made.value(), nearest);
}

// Makes the data folder and its device folders, and points the host at them. Empty, or the
// problem with the folder at fault (as Make says it). A folder that is there must let this user
// in; what cannot be written in it is said by its writer, with the file (the lock, the registry).
inline std::string MakeAll(const std::string& root) {
    std::string problem = Make(root);
    for (const std::string& device : HostControl::DevicePrefixes()) {
        if (!problem.empty()) break;
        problem = Make((std::filesystem::path(root) / device.substr(0, device.size() - 1)).string());
    }
    if (problem.empty() && !HostControl::SetDataRoot(root)) {
        const int error = errno;
        problem = root + " cannot be made the data folder: " + std::strerror(error);
    }
    return problem;
}

// The set-up's folders as device paths, as the framework reads them.
inline std::vector<std::string> SetupFolderDevicePaths() {
    const std::string charset = SetupFiles::kCharsetTables;
    return {"flash0:/font", "flash0:/" + charset.substr(0, charset.rfind('/')),
            std::string("flash1:/") + SetupFiles::kDictionaryFolder};
}

// The set-up's folders, as it writes them; each may be missing (the set-up makes it).
inline std::vector<std::string> SetupFolders() {
    return {SetupFiles::FontFolder().string(),
            std::filesystem::path(SetupFiles::CharsetTablesFile()).parent_path().string(),
            (std::filesystem::path(HostControl::DeviceFolder("flash1:")) / SetupFiles::kDictionaryFolder).string()};
}

// The set-up's files, as it writes them (a new file renamed into place).
inline std::vector<std::string> SetupFilePaths() {
    std::vector<std::string> files = {SetupFiles::CharsetTablesFile()};
    std::vector<const char*> names = {SetupFiles::kImageFont, SetupFiles::kFallbackFont, SetupFiles::kCheckedList};
    names.insert(names.end(), std::begin(SetupFiles::kFonts), std::end(SetupFiles::kFonts));
    for (const SetupFiles::LanguageFont& font : SetupFiles::kLanguageFonts) names.push_back(font.file);
    for (const char* name : names) files.push_back((SetupFiles::FontFolder() / name).string());
    return files;
}

// Removes the temporary files the set-up's writers left when killed before their rename (a font
// conversion killed part way leaves megabytes): only those of the set-up's own names, and only of
// writers that are gone.
inline void RemoveLeftovers() {
    const std::vector<std::string> files = SetupFilePaths();
    for (const std::string& folder : SetupFolders()) {
        std::vector<std::string> names;
        for (const std::string& file : files)
            if (std::filesystem::path(file).parent_path() == folder) names.push_back(std::filesystem::path(file).filename());
        HostFile::RemoveLeftovers(folder, [&names](std::string_view base) {
            for (const std::string& name : names)
                if (base == name) return true;
            return false;
        });
    }
}

// A name the run or its set-up keeps a file or a folder at: its host path and its device path.
struct Owned {
    std::string path;
    std::string device;  // "flash0:/font"
    bool folder;
};

// The host path of a device path ("flash0:/tzo/module" under the data folder).
inline std::string HostPathOf(const std::string& device) {
    const size_t colon = device.find(':');
    return HostControl::DeviceFolder(device.substr(0, colon + 1)) + device.substr(colon + 1);
}

// What is at a name the run keeps a file (or, for a folder of its own, a folder) at, when it is
// of the other kind (for a folder, a link that does not lead to one within its device folder):
// nothing can be written or read there, and every start would run the set-up again or stop. As
// the registry does, it is set aside, never deleted (the user may want it), and made again.
// Empty, or what was done or what keeps the run from going on, in words; `fatal` set for the latter.
// `keeper` names who keeps them there ("the set-up").
inline std::vector<std::string> SetAsideInWay(const std::vector<Owned>& names, const std::string& keeper, bool* fatal) {
    std::vector<std::string> said;
    *fatal = false;
    for (const Owned& owned : names) {
        const std::string& path = owned.path;
        struct stat info {};
        // A link, FIFO or device at a file's name is replaced by the file's rename; only a folder
        // stands in its way. A link to a folder is a folder when it leads to one within its device
        // folder, as the framework's reads resolve it; one that leads out of it, nowhere or round
        // in a loop would leave the run without what is there (dialogs without text), and nothing
        // is written through it.
        std::string what;
        if (!owned.folder) {
            if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            what = " is a folder, not " + keeper + "'s file";
        } else if (::lstat(path.c_str(), &info) != 0) {
            continue;  // made when needed
        } else if (S_ISLNK(info.st_mode)) {
            FileService::FileStatus status{};
            const bool beneath = FileService::GetStatus(owned.device.c_str(), &status) == 0;
            const int error = HostControl::LastFileError();
            if (beneath && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
            if (!beneath && (error == EACCES || error == EPERM)) continue;  // said below as no access
            std::error_code unread;
            const std::string target = std::filesystem::read_symlink(path, unread).string();
            what = beneath || error == ENOTDIR ? " is not a folder, as " + keeper + " keeps there"
                   : error == EXDEV ? " is a link to " + target + ", out of " +
                                          HostControl::DeviceFolder(owned.device.substr(0, owned.device.find(':') + 1)) +
                                          ", where the run reads only what is within"
                   : error == ENOENT ? " is a link to " + target + ", which is not there"
                   : error == ELOOP  ? " is a link to " + target + " that leads round in a loop"
                                     : " is a link to " + target + ", which cannot be reached: " + std::strerror(error);
        } else if (S_ISDIR(info.st_mode)) {
            continue;
        } else {
            what = " is not a folder, as " + keeper + " keeps there";
        }
        const std::string aside = HostFile::SetAside(path);
        if (aside.empty()) {
            const int error = HostControl::LastFileError();
            said.push_back(path + what + ", and it cannot be moved aside: " + std::strerror(error) +
                           "; move it away and run again");
            *fatal = true;
            continue;
        }
        said.push_back(path + what + "; it is kept as " + aside + " and made again");
    }
    return said;
}

// The set-up's own folders and files, as SetAsideInWay takes them.
inline std::vector<Owned> SetupNames() {
    std::vector<Owned> names;
    const std::vector<std::string> folders = SetupFolders(), devices = SetupFolderDevicePaths();
    for (size_t i = 0; i < folders.size(); ++i) names.push_back({folders[i], devices[i], true});
    for (const std::string& file : SetupFilePaths()) names.push_back({file, {}, false});
    return names;
}

// SetAsideInWay for the set-up's own folders and files.
inline std::vector<std::string> SetAsideWrongKinds(bool* fatal) { return SetAsideInWay(SetupNames(), "the set-up", fatal); }

}  // namespace DataFolder
