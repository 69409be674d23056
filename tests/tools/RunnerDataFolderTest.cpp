// The runner's data folder as a user's machine leaves it: folders this user cannot enter or write,
// a file where a folder goes, a font the set-up cannot make again, a set-up list lost with the
// fallback font zeroed, a registry another editor saved, a set-up killed part way, a folder at the
// name of a set-up file. Each case starts from a copy of a data folder made by
// `huxrun --bare --count 1` and runs the real huxrun; all is written under this run's own folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "RunnerSupport.h"
#include "support/TestEnv.h"

namespace runnerfolder {

namespace fs = std::filesystem;
using runnersupport::Outcome;
using runnersupport::Shell;
using runnersupport::Quoted;
using runnersupport::Write;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Bytes no store holds (a fixed generator, so that a failure repeats).
std::string Junk(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 777;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A data folder as `huxrun --bare --count 1` leaves it, copied per case.
const fs::path& Untouched() { return runnersupport::SetUpDataFolder(); }

fs::path CopyOfUntouched(const std::string& name) {
    return runnersupport::CopyOfSetUpDataFolder(fs::canonical(TestEnv::MakeTempFolder(name)));
}

std::string Bare(const fs::path& data) { return std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --bare --count 1"; }

// Runs as a user without privileges: as root, as user 65534 (nobody) over a folder given to it,
// the folders on the way made passable; else as this user. Empty when that cannot be done here.
struct Unprivileged {
    bool root = ::geteuid() == 0;
    std::string prefix = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";

    bool Possible() const { return !root || std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") == 0; }

    // `folder` and what is in it become the user's; the folders above it let the user through.
    void Give(const fs::path& folder) const {
        if (!root) return;
        for (fs::path up = folder.parent_path(); up != up.parent_path() && up.string().size() > 1; up = up.parent_path()) {
            struct stat info {};
            if (::stat(up.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) ::chmod(up.c_str(), info.st_mode | 0711);
        }
        ::lchown(folder.c_str(), 65534, 65534);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            ::lchown(it->path().c_str(), 65534, 65534);
    }
};

}  // namespace runnerfolder

// A folder of the data folder this user cannot enter, one it cannot write where the data folder
// is made, a file where a folder goes, a font folder it cannot write over a font replaced by
// junk of its size, a plug-in or page folder it cannot write, a current folder it cannot enter for
// a relative data folder: each stops the run with exit code 1, naming
// the folder or file, the cause and what to do (an empty folder name, as the arguments' faults, 2);
// none aborts, none advises running again to finish the set-up.
TEST(RunnerDataFolder, WhatCannotBeUsedOrMadeStopsTheRunWithItsCauseAndWhatToDo) {
    using namespace runnerfolder;
    const Unprivileged user;
    if (!user.Possible()) GTEST_SKIP() << "no user without privileges to run as";
    struct Case {
        const char* name;
        // Changes the copy `data` of an untouched folder; the data folder to give huxrun.
        std::function<fs::path(const fs::path& data)> change;
        std::function<std::string(const fs::path& given, const fs::path& data)> said;
        bool viewer = false;  // run with the viewer, which installs its plug-in under flash0
        int status = 1;
    };
    auto closed = [](const char* folder) {
        return [folder](const fs::path& data) {
            ::chmod((data / folder).c_str(), 0);
            return data;
        };
    };
    auto cannotEnter = [](const char* folder) {
        return [folder](const fs::path&, const fs::path& data) {
            const std::string path = (data / folder).string();
            return "huxrun: cannot use the data folder " + data.string() + ": " + path +
                   " cannot be entered: Permission denied; give your user access to it (chmod u+rwx " + path + ")\n";
        };
    };
    const Case cases[] = {
        {"flash0-closed", closed("flash0"), cannotEnter("flash0")},
        {"flash1-closed", closed("flash1"), cannotEnter("flash1")},
        {"font-closed", closed("flash0/font"), cannotEnter("flash0/font")},
        {"font-read-only-over-junk",
         [](const fs::path& data) {
             const fs::path font = data / "flash0/font/ltn0.fnt";
             Write(font, Junk(fs::file_size(font)));
             ::chmod(font.parent_path().c_str(), 0555);
             return data;
         },
         [](const fs::path&, const fs::path& data) {
             const std::string folder = (data / "flash0/font").string();
             return "huxsetup: font ltn0.fnt could not be made: cannot write flash0:/font/ltn0.fnt: Permission denied; "
                    "give your user write access to " + folder + " (chmod u+rwx " + folder + ")\n";
         }},
        {"made-in-a-read-only-folder",
         [](const fs::path& data) {
             const fs::path parent = data.parent_path() / "read-only";
             fs::create_directories(parent);
             return parent / "data";
         },
         [](const fs::path& given, const fs::path&) {
             const std::string parent = given.parent_path().string();
             return "huxrun: cannot create the data folder " + given.string() + ": " + parent +
                    " cannot be written: Permission denied; give your user write access to it (chmod u+rwx " + parent +
                    ")\n";
         }},
        {"file-at-the-data-folder",
         [](const fs::path& data) {
             Write(data.parent_path() / "file", "mine\n");
             return data.parent_path() / "file";
         },
         [](const fs::path& given, const fs::path&) {
             return "huxrun: cannot create the data folder " + given.string() + ": " + given.string() +
                    " is a file, not a folder; move it away, or give another --data folder\n";
         }},
        {"flash0-read-only-for-the-viewer",
         [](const fs::path& data) {
             fs::remove_all(data / "flash0/tzo");
             ::chmod((data / "flash0").c_str(), 0555);
             return data;
         },
         [](const fs::path&, const fs::path& data) {
             const std::string folder = (data / "flash0").string();
             return "huxrun: cannot install " + (fs::path(HUXRUN_PATH).parent_path() / "plugins").string() +
                    "/quillview_plugin.zmo as "
                    "flash0:/tzo/module/quillview_plugin.zmo: Permission denied; give your user write access to " +
                    folder + " (chmod u+rwx " + folder + ")\n";
         },
         true},
        {"pages-closed-for-the-viewer",
         [](const fs::path& data) {
             fs::create_directories(data / "flash0/quillview/pages");
             ::chmod((data / "flash0/quillview/pages").c_str(), 0);
             return data;
         },
         [](const fs::path&, const fs::path& data) {
             const std::string folder = (data / "flash0/quillview/pages").string();
             return "huxrun: cannot write the start pages under " + folder +
                    ": Permission denied; give your user write access to " + folder + " (chmod u+rwx " + folder + ")\n";
         },
         true},
        {"made-from-a-current-folder-it-cannot-enter",
         [](const fs::path& data) {
             fs::create_directories(data.parent_path() / "here");
             return fs::path("data");
         },
         [](const fs::path&, const fs::path& data) {
             const std::string here = (data.parent_path() / "here").string();
             return "huxrun: cannot create the data folder data: " + here +
                    " cannot be entered: Permission denied; give your user access to it (chmod u+rwx " + here + ")\n";
         }},
        {"no-name", [](const fs::path&) { return fs::path(); },
         [](const fs::path&, const fs::path&) { return std::string("huxrun: --data takes a folder, not an empty name\n"); },
         false, 2},
        {"file-at-flash1",
         [](const fs::path& data) {
             fs::remove_all(data / "flash1");
             Write(data / "flash1", "mine\n");
             return data;
         },
         [](const fs::path&, const fs::path& data) {
             return "huxrun: cannot use the data folder " + data.string() + ": " + (data / "flash1").string() +
                    " is a file, not a folder; move it away, or give another --data folder\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("folder-") + c.name);
        const fs::path given = c.change(data);
        user.Give(data.parent_path());
        if (given.parent_path().filename() == "read-only") ::chmod(given.parent_path().c_str(), 0555);
        std::string command =
            user.prefix + (c.viewer ? std::string(HUXRUN_PATH) + " --data " + Quoted(given) + " --count 1" : Bare(given));
        // A relative folder is given from <case>/here, which this user may then write but not enter.
        if (given.is_relative() && !given.empty())
            command = "sh -c \"cd " + Quoted(data.parent_path() / "here") + " && chmod 200 . && exec " + command + "\"";
        const Outcome ran = Shell(command);
        EXPECT_EQ(ran.status, c.status) << ran.output;
        const std::string said = c.said(given, data);
        EXPECT_TRUE(Contains(ran.output, said)) << said << "\nin\n" << ran.output;
        EXPECT_FALSE(Contains(ran.output, "terminate called")) << ran.output;
        EXPECT_FALSE(Contains(ran.output, "run huxrun again to finish the set-up")) << ran.output;
        if (std::string(c.name) == "font-read-only-over-junk") {
            EXPECT_TRUE(Contains(ran.output, "huxrun: huxsetup could not make what the run needs (it says what and why "
                                             "above); do what it says and run huxrun again\n"))
                << ran.output;
        }
        // Passable again, so that the folder can be removed.
        for (const char* folder : {"flash0/font", "flash0", "flash1", "flash0/quillview/pages"})
            ::chmod((data / folder).c_str(), 0755);
        ::chmod((data.parent_path() / "read-only").c_str(), 0755);
        ::chmod((data.parent_path() / "here").c_str(), 0755);
    }
}

// A folder of another user where the run writes: the frames folder, one a frames folder is to be
// made in, one a data folder is to be made in. The message names that folder and its owner, and
// the option that gives another folder: --frames for the frames, never the data folder's advice.
TEST(RunnerDataFolder, AFolderOfAnotherUserIsNamedWithTheOptionThatAvoidsIt) {
    using namespace runnerfolder;
    const Unprivileged user;
    if (!user.root || !user.Possible()) GTEST_SKIP() << "a folder of another user is made only as root";
    const fs::path data = CopyOfUntouched("others");
    user.Give(data.parent_path());
    // Root's, made after the rest was given: the user may enter it and not write in it.
    const fs::path theirs = data.parent_path() / "theirs";
    fs::create_directories(theirs);
    ::chmod(theirs.c_str(), 0755);
    const std::string frames = "write the frames as that user, or give another --frames folder\n";
    struct Case {
        const char* name;
        std::string arguments;
        std::string said;
    };
    const Case cases[] = {
        {"frames-folder", "--data " + Quoted(data) + " --bare --count 1 --frames " + Quoted(theirs),
         "huxrun: frame 0: cannot write " + (theirs / "frame-0000.png").string() + ": Permission denied; " +
             theirs.string() + " belongs to user root; " + frames},
        {"frames-folder-made-in-it",
         "--data " + Quoted(data) + " --bare --count 1 --frames " + Quoted(theirs / "frames"),
         "huxrun: cannot create " + (theirs / "frames").string() + ": Permission denied; " + theirs.string() +
             " belongs to user root; " + frames},
        {"data-folder-made-in-it", "--data " + Quoted(theirs / "data") + " --bare --count 1",
         "huxrun: cannot create the data folder " + (theirs / "data").string() + ": " + theirs.string() +
             " cannot be written: Permission denied; it belongs to user root; give a --data folder where your user "
             "can write\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome ran = Shell(user.prefix + HUXRUN_PATH + " " + c.arguments);
        EXPECT_EQ(ran.status, 1) << ran.output;
        EXPECT_TRUE(Contains(ran.output, c.said)) << c.said << "\nin\n" << ran.output;
        EXPECT_FALSE(Contains(ran.output, "use the data folder as that user")) << ran.output;
    }
    EXPECT_TRUE(fs::is_empty(theirs));
}

// Without the set-up's list (lost, or damaged past reading), a fallback font of zeros or junk of its
// size is told by what it holds, not by its size: it is made again as it was, and the list then
// records the font made.
TEST(RunnerDataFolder, AFallbackFontWithoutARecordIsJudgedByWhatItHolds) {
    using namespace runnerfolder;
    struct Case {
        const char* name;
        bool listLost;  // else damaged
        bool zeros;     // else junk
    };
    const Case cases[] = {{"lost-zeros", true, true}, {"damaged-zeros", false, true}, {"lost-junk", true, false}};
    const std::string good = TestEnv::FileText((Untouched() / "flash0/font/gb3s1518.bwfon").string());
    const std::string list = TestEnv::FileText((Untouched() / "flash0/font/checked.txt").string());
    const size_t line = list.find("gb3s1518.bwfon ");
    ASSERT_NE(line, std::string::npos);
    const std::string recorded = list.substr(line, list.find(' ', list.find(' ', line + 15) + 1) - line);  // name size crc
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("fallback-") + c.name);
        const fs::path fonts = data / "flash0/font";
        if (c.listLost) fs::remove(fonts / "checked.txt");
        else Write(fonts / "checked.txt", Junk(list.size()));
        Write(fonts / "gb3s1518.bwfon", c.zeros ? std::string(good.size(), '\0') : Junk(good.size()));
        const Outcome ran = Shell(Bare(data));
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_TRUE(Contains(ran.output, "font: flash0:/font/gb3s1518.bwfon is not the font made (its bytes differ); "
                                         "converting it again\n"))
            << ran.output;
        EXPECT_TRUE(TestEnv::FileText((fonts / "gb3s1518.bwfon").string()) == good) << "not made again as it was";
        EXPECT_TRUE(Contains(TestEnv::FileText((fonts / "checked.txt").string()), recorded + " "));
    }
}

// A font that is there but cannot be read as a file (no access, a FIFO at its name), with a record
// or without, is said as such, not as a font whose bytes changed, and made again as it was.
TEST(RunnerDataFolder, AFontThatCannotBeReadIsSaidAsSuchAndMadeAgain) {
    using namespace runnerfolder;
    const Unprivileged user;
    if (!user.Possible()) GTEST_SKIP() << "no user without privileges to run as";
    struct Case {
        const char* name;
        const char* font;
        bool fifo;      // else a file this user may not read
        bool listLost;  // the set-up's list removed
    };
    const Case cases[] = {
        {"unreadable", "ltn0.fnt", false, false},
        {"fifo", "kr1.fnt", true, false},
        {"fallback-unreadable-without-a-list", "gb3s1518.bwfon", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("font-unreadable-") + c.name);
        const fs::path font = data / "flash0/font" / c.font;
        if (c.listLost) fs::remove(data / "flash0/font/checked.txt");
        if (c.fifo) {
            fs::remove(font);
            ASSERT_EQ(::mkfifo(font.c_str(), 0644), 0);
        }
        user.Give(data.parent_path());
        if (!c.fifo) ::chmod(font.c_str(), 0);
        const Outcome ran = Shell(user.prefix + Bare(data));
        EXPECT_EQ(ran.status, 0) << ran.output;
        const std::string said = std::string("font: flash0:/font/") + c.font + " cannot be used as it is: " +
                                 (c.fifo ? "it is a FIFO, not a file" : "it cannot be opened: Permission denied") +
                                 "; converting it again\n";
        EXPECT_TRUE(Contains(ran.output, said)) << said << "\nin\n" << ran.output;
        EXPECT_FALSE(Contains(ran.output, "its bytes")) << ran.output;
        EXPECT_TRUE(TestEnv::FileText(font.string()) == TestEnv::FileText((Untouched() / "flash0/font" / c.font).string()))
            << "not made again as it was";
    }
}

// A registry saved by an editor elsewhere (a UTF-8 byte-order mark, CRLF line ends, both, CR line
// ends alone, a CR ending the file) is read as the same registry: the user's settings stay (here
// the language) and it is written back in the registry's own form, said as such, nothing set aside.
// A CR inside a line, a comment's too, still does not parse, and is said as the cause, as are zeros
// where a crash lost its end and UTF-16 text. Where the
// registry cannot be written, it is read as it was saved and the run goes on.
TEST(RunnerDataFolder, ARegistrySavedByAnotherEditorIsReadAsTheSameRegistry) {
    using namespace runnerfolder;
    std::string own = TestEnv::FileText((Untouched() / "registry.txt").string());
    const size_t language = own.find("\nlanguage int 1\n");
    ASSERT_NE(language, std::string::npos);
    own.replace(language, 16, "\nlanguage int 2\n");  // French
    auto crlf = [](std::string text) {
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
        return text;
    };
    auto cr = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
    };
    struct Case {
        const char* name;
        std::string saved;
        const char* form;
    };
    const Case cases[] = {
        {"bom", "\xEF\xBB\xBF" + own, "UTF-8 byte-order mark"},
        {"crlf", crlf(own), "CRLF line ends"},
        {"bom-crlf", "\xEF\xBB\xBF" + crlf(own), "UTF-8 byte-order mark and CRLF line ends"},
        // Its first line a comment: read as one line, it took the settings with it.
        {"cr", cr(own), "CR line ends"},
        {"bom-cr", "\xEF\xBB\xBF" + cr(own), "UTF-8 byte-order mark and CR line ends"},
        {"crlf-cut-before-its-last-lf", crlf(own).substr(0, crlf(own).size() - 1), "CRLF line ends"},
        {"cr-at-its-end", own + "\r", "CR at its end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("registry-") + c.name);
        const fs::path file = data / "registry.txt";
        Write(file, c.saved);
        const Outcome ran = Shell(Bare(data));
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_TRUE(Contains(ran.output, "system language: fr (registry)\n")) << ran.output;
        EXPECT_TRUE(Contains(ran.output, "registry: " + file.string() + " (kept, written again without its " + c.form +
                                             ")\n"))
            << ran.output;
        EXPECT_FALSE(Contains(ran.output, "cannot be used")) << ran.output;
        EXPECT_FALSE(fs::exists(data / "registry-damaged.txt"));
        EXPECT_EQ(TestEnv::FileText(file.string()), own);
    }
    // What does not parse is set aside with its cause.
    struct Unread {
        const char* name;
        std::string saved;
        std::string problem;
    };
    const size_t languageLine = own.find("\nlanguage int 2\n") + 1;
    const std::string languageLineNumber = std::to_string(std::count(own.begin(), own.begin() + languageLine, '\n') + 1);
    auto with = [&own](size_t at, const std::string& inserted) { return std::string(own).insert(at, inserted); };
    auto utf16 = [](const std::string& text) {
        std::string wide = "\xFF\xFE";
        for (char c : text) wide += std::string{c, '\0'};
        return wide;
    };
    const Unread unread[] = {
        {"cr-in-a-key", with(languageLine + 13, "\r"),  // "language int \r2"
         "line " + languageLineNumber + " holds a CR (carriage return) that ends no line"},
        {"cr-in-a-comment", with(5, "\r"), "line 1 holds a CR (carriage return) that ends no line"},  // "# hux\rregistry"
        // Its last block lost in a crash: zeros from "language " to the block's end.
        {"zeros-at-its-end", own.substr(0, languageLine + 9) + std::string(4096 - (languageLine + 9) % 4096, '\0'),
         "line " + languageLineNumber + " ends in NUL bytes (zeros), as a file cut short by a crash does"},
        {"utf-16", utf16(own), "it is saved as UTF-16 text, not UTF-8"},
    };
    for (const Unread& c : unread) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("registry-unread-") + c.name);
        Write(data / "registry.txt", c.saved);
        const Outcome ran = Shell(Bare(data));
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_TRUE(Contains(ran.output, "cannot be used: " + c.problem + "; it is kept as")) << ran.output;
        EXPECT_TRUE(TestEnv::FileText((data / "registry-damaged.txt").string()) == c.saved) << "not kept whole";
    }
    // In a data folder this user cannot write, such a registry is read as it is: writing back its
    // form alone is no reason to stop the run.
    const Unprivileged user;
    if (!user.Possible()) return;
    const fs::path data = CopyOfUntouched("registry-crlf-read-only");
    Write(data / "registry.txt", crlf(own));
    user.Give(data.parent_path());
    ::chmod(data.c_str(), 0555);
    const Outcome ran = Shell(user.prefix + Bare(data));
    ::chmod(data.c_str(), 0755);
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(Contains(ran.output, "system language: fr (registry)\n")) << ran.output;
    EXPECT_TRUE(Contains(ran.output, "registry: " + (data / "registry.txt").string() +
                                         " (kept, read with its CRLF line ends, which stay: it cannot be written "
                                         "(Permission denied))\n"))
        << ran.output;
    EXPECT_TRUE(TestEnv::FileText((data / "registry.txt").string()) == crlf(own));
}

// The temporary files of a set-up killed part way (a Chinese font's 2 MiB among them) are removed
// at the next start, and only those: other files in its folders stay, those that look like them
// but are not what its writer leaves (another ending, a link, a folder) too. A folder at the name of a
// set-up file, or a file where its folder goes, is set aside as the registry is (kept, never
// deleted), said once, and made again: the next start neither runs the set-up nor says anything.
TEST(RunnerDataFolder, TheSetUpsLeftoversAndWhatIsInItsWayAreClearedOnce) {
    using namespace runnerfolder;
    const fs::path data = CopyOfUntouched("setup-leftovers");
    const fs::path fonts = data / "flash0/font";
    const std::string dead = std::to_string(TestEnv::DeadProcessId());
    const char* const leftovers[] = {"flash0/font/zhs0.fnt.", "flash0/font/ltn0.fnt.", "flash0/font/checked.txt.",
                                     "flash0/charset/tables.bin."};
    for (const char* leftover : leftovers) Write(data / (leftover + dead + ".4711"), std::string(2u << 20, 'x'));
    const char* const others[] = {"flash0/font/notes.txt", "flash0/font/zhs0.fnt.bak", "flash0/font/mine.fnt.1.2",
                                  "flash0/charset/tables.bin.old"};
    for (const char* other : others) Write(data / other, "mine\n");
    Write(data / ("flash0/font/other.fnt." + dead + ".1"), "mine\n");
    // Of a dead process too, but not what the set-up's writer leaves (a regular file named
    // "<name>.<pid>.<number>"): a user's copies, a link (to a file outside the data folder), a folder.
    const std::vector<std::string> notItsOwn = {"flash0/font/checked.txt." + dead + ".old",
                                                "flash0/charset/tables.bin." + dead + ".backup",
                                                "flash0/font/jpn0.fnt." + dead + ".1a"};
    for (const std::string& name : notItsOwn) Write(data / name, "mine\n");
    const fs::path outside = data.parent_path() / "outside.txt";
    Write(outside, "mine\n");
    const fs::path link = data / ("flash0/font/ltn0.fnt." + dead + ".5");
    fs::create_symlink(outside, link);
    const fs::path folder = data / ("flash0/font/zhs0.fnt." + dead + ".7");
    fs::create_directories(folder);
    Write(folder / "mine.txt", "mine\n");
    struct InTheWay {
        const char* name;   // where the set-up keeps a file or folder
        bool fileThere;     // a file where its folder goes; else a folder where its file goes
        const char* aside;  // where it is kept
    };
    const InTheWay inTheWay[] = {
        {"flash0/font/checked.txt", false, "flash0/font/checked-damaged.txt"},
        {"flash0/charset/tables.bin", false, "flash0/charset/tables-damaged.bin"},
        {"flash1/dic", true, "flash1/dic-damaged"},
    };
    for (const InTheWay& w : inTheWay) {
        fs::remove_all(data / w.name);
        if (w.fileThere) {
            Write(data / w.name, "mine\n");
        } else {
            fs::create_directories(data / w.name);
            Write(data / w.name / "mine.txt", "mine\n");
        }
    }
    const Outcome first = Shell(Bare(data));
    EXPECT_EQ(first.status, 0) << first.output;
    for (const char* leftover : leftovers) EXPECT_FALSE(fs::exists(data / (leftover + dead + ".4711"))) << leftover;
    for (const char* other : others) EXPECT_EQ(TestEnv::FileText((data / other).string()), "mine\n") << other;
    EXPECT_TRUE(fs::exists(data / ("flash0/font/other.fnt." + dead + ".1")));
    for (const std::string& name : notItsOwn) EXPECT_EQ(TestEnv::FileText((data / name).string()), "mine\n") << name;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(TestEnv::FileText(outside.string()), "mine\n");
    EXPECT_EQ(TestEnv::FileText((folder / "mine.txt").string()), "mine\n");
    for (const InTheWay& w : inTheWay) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(Contains(first.output, "huxrun: " + (data / w.name).string() +
                                               (w.fileThere ? " is not a folder, as the set-up keeps there"
                                                            : " is a folder, not the set-up's file") +
                                               "; it is kept as " + (data / w.aside).string() + " and made again\n"))
            << first.output;
        EXPECT_EQ(fs::is_directory(data / w.name), w.fileThere);
        EXPECT_EQ(TestEnv::FileText((w.fileThere ? data / w.aside : data / w.aside / "mine.txt").string()), "mine\n");
    }
    const Outcome second = Shell(Bare(data));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_FALSE(Contains(second.output, "huxsetup")) << second.output;
    EXPECT_FALSE(Contains(second.output, "huxrun:")) << second.output;
}

// A link at a folder of the set-up's that does not lead to a folder within its device folder (out
// of it, to nothing, round in a loop) is no folder the run can read its fonts from, whatever the
// host shows there: it is set aside (the link alone; what it leads to is untouched) and made
// again, and the next start says nothing. One that leads within is kept. A link at the data folder
// or at a device folder that leads nowhere stops the run with exit code 1, the link and what to do.
TEST(RunnerDataFolder, ALinkAtAFolderOfTheDataFolderLeadsWhereTheRunReadsOrIsSaid) {
    using namespace runnerfolder;
    struct Case {
        const char* name;
        const char* folder;  // the link, in the data folder
        // What it leads to, from `elsewhere` (beside the data folder) and the data folder.
        std::function<std::string(const fs::path& elsewhere, const fs::path& data)> target;
        const char* said;  // how the link is said, after "<link> is a link to <target>"; null: nothing
    };
    auto moved = [](const char* folder) {  // the folder moved out of the data folder
        return [folder](const fs::path& elsewhere, const fs::path& data) {
            fs::rename(data / folder, elsewhere / "moved");
            return (elsewhere / "moved").string();
        };
    };
    auto fixed = [](const char* to) { return [to](const fs::path&, const fs::path&) { return std::string(to); }; };
    const Case setup[] = {
        {"font-out", "flash0/font", moved("flash0/font"), ", out of {device}, where the run reads only what is within"},
        {"dic-out", "flash1/dic", moved("flash1/dic"), ", out of {device}, where the run reads only what is within"},
        {"font-nowhere", "flash0/font", fixed("gone"), ", which is not there"},
        {"font-loop", "flash0/font", fixed("font"), " that leads round in a loop"},
        {"font-within", "flash0/font",
         [](const fs::path&, const fs::path& data) {
             fs::rename(data / "flash0/font", data / "flash0/fonts-of-mine");
             return std::string("fonts-of-mine");
         },
         nullptr},
    };
    for (const Case& c : setup) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("link-") + c.name);
        const fs::path elsewhere = data.parent_path() / "elsewhere";
        fs::create_directories(elsewhere);
        const fs::path link = data / c.folder;
        const std::string target = c.target(elsewhere, data);
        fs::remove_all(link);
        fs::create_symlink(target, link);
        std::vector<std::string> before;
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) before.push_back(entry.path().string());
        const Outcome first = Shell(Bare(data));
        EXPECT_EQ(first.status, 0) << first.output;
        const fs::path aside = link.string() + "-damaged";
        if (c.said == nullptr) {
            EXPECT_FALSE(Contains(first.output, "huxrun:")) << first.output;
            EXPECT_FALSE(Contains(first.output, "huxsetup")) << first.output;
            EXPECT_TRUE(fs::is_symlink(link));
            continue;
        }
        std::string said = c.said;
        if (const size_t at = said.find("{device}"); at != std::string::npos)
            said.replace(at, 8, (data / fs::path(c.folder).parent_path()).string());
        EXPECT_TRUE(Contains(first.output, "huxrun: " + link.string() + " is a link to " + target + said +
                                               "; it is kept as " + aside.string() + " and made again\n"))
            << first.output;
        EXPECT_TRUE(fs::is_symlink(aside));
        std::error_code unread;
        EXPECT_EQ(fs::read_symlink(aside, unread).string(), target);
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(link)));
        std::vector<std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) after.push_back(entry.path().string());
        EXPECT_EQ(after, before) << "what the link led to was touched";
        const Outcome second = Shell(Bare(data));
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_FALSE(Contains(second.output, "huxrun:")) << second.output;
        EXPECT_FALSE(Contains(second.output, "huxsetup")) << second.output;
    }
    struct Stop {
        const char* name;
        const char* folder;  // the link: "" for the data folder itself
        const char* target;
        const char* said;  // after "<link> is a link to <target>"
    };
    const Stop stops[] = {
        {"data-nowhere", "", "gone", ", which is not there; make gone a folder, or remove the link, or give another --data folder"},
        {"flash0-nowhere", "flash0", "gone",
         ", which is not there; make gone a folder, or remove the link, or give another --data folder"},
        {"flash1-loop", "flash1", "flash1", " that leads round in a loop; remove it, or give another --data folder"},
    };
    for (const Stop& c : stops) {
        SCOPED_TRACE(c.name);
        const fs::path data = CopyOfUntouched(std::string("link-") + c.name);
        const fs::path link = std::string(c.folder).empty() ? data : data / c.folder;
        fs::remove_all(link);
        fs::create_symlink(c.target, link);
        const Outcome ran = Shell(Bare(data));
        EXPECT_EQ(ran.status, 1) << ran.output;
        EXPECT_TRUE(Contains(ran.output, (link == data ? "huxrun: cannot create the data folder " : "huxrun: cannot use the data folder ") +
                                             data.string() + ": " + link.string() + " is a link to " + c.target + c.said + "\n"))
            << ran.output;
        EXPECT_TRUE(fs::is_symlink(link));
        if (std::string(c.target) == "gone") {
            EXPECT_FALSE(fs::exists(fs::symlink_status(link.parent_path() / c.target))) << "made through the link";
        }
    }
}
