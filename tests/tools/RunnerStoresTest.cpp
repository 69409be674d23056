// The runner's stores when a file is whole but wrong: each case starts from a data folder made by
// `huxrun --bare --count 1` and changed as a crash, a full disk or a hand edit would leave it,
// then runs the real huxrun. What counts is what the user gets: the leave question drawn with its
// text exactly as from an untouched folder (the frames go to runner-stores/ in the run's picture
// folder), the exit code and message, and the files left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "RunnerSupport.h"
#include "support/TestEnv.h"

extern char** environ;

namespace runnerstores {

namespace fs = std::filesystem;
using runnersupport::Outcome;
using runnersupport::Shell;
using runnersupport::Quoted;
using runnersupport::Write;
using runnersupport::Rgb;

// Bytes no store holds (a fixed generator, so that a failure repeats).
std::string Junk(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    bytes[0] = '\x01';
    return bytes;
}

// A data folder as `huxrun --bare --count 1` leaves it, made once a process (its fonts take a
// while) and copied for each case.
const fs::path& Untouched() {
    static const fs::path data = [] {
        const fs::path folder = fs::path(TestEnv::MakeTempFolder("stores-untouched")) / "data";
        const Outcome made = Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(folder) + " --bare --count 1");
        EXPECT_EQ(made.status, 0) << made.output;
        return folder;
    }();
    return data;
}

fs::path CopyOfUntouched(const std::string& name) {
    const fs::path data = fs::path(TestEnv::MakeTempFolder(name)) / "data";
    fs::copy(Untouched(), data, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return data;
}

// The leave question: back on the start page (frame 100), asked from frame 158 on. Its line of
// text, above the buttons, clear of the page's own rows behind the box.
constexpr const char* kLeaveScript = "100 -\n1 face2\n60 -\n";
constexpr int kAsked = 158;
constexpr int kQuestionTop = 108, kQuestionBottom = 132, kQuestionLeft = 130, kQuestionRight = 418;

struct Asked {
    Outcome ran;
    std::vector<Rgb> question;  // the question's row, left to right and top down; empty without a frame
};

std::vector<Rgb> QuestionRow(const fs::path& frame) {
    std::vector<Rgb> row;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, frame.c_str()) == 0) return row;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0 && image.width == 480 && image.height == 272)
        for (int y = kQuestionTop; y <= kQuestionBottom; ++y)
            for (int x = kQuestionLeft; x <= kQuestionRight; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * 480 + x) * 3];
                row.push_back({p[0], p[1], p[2]});
            }
    png_image_free(&image);
    return row;
}

// Runs the viewer on `data` through the leave script, its frames kept as
// runner-stores/<name>/frame-NNNN.png in the run's picture folder.
Asked AskToLeave(const fs::path& data, const std::string& name) {
    const fs::path frames = fs::path(TestEnv::PicturePath("runner-stores/" + name + "/x")).parent_path();
    fs::remove_all(frames);
    const fs::path script = data.parent_path() / "leave.txt";
    Write(script, kLeaveScript);
    Asked asked;
    asked.ran = Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --language en --frames " + Quoted(frames) +
                    " --input " + Quoted(script));
    char frame[32];
    std::snprintf(frame, sizeof frame, "frame-%04d.png", kAsked);
    asked.question = QuestionRow(frames / frame);
    return asked;
}

// Runs the viewer on each folder side by side, four at a time.
std::vector<Asked> AskToLeave(const std::vector<std::pair<fs::path, std::string>>& runs) {
    std::vector<Asked> asked(runs.size());
    for (size_t first = 0; first < runs.size(); first += 4) {
        std::vector<std::future<Asked>> batch;
        for (size_t i = first; i < runs.size() && i < first + 4; ++i)
            batch.push_back(std::async(std::launch::async, [&runs, i] { return AskToLeave(runs[i].first, runs[i].second); }));
        for (size_t i = 0; i < batch.size(); ++i) asked[first + i] = batch[i].get();
    }
    return asked;
}

// The question as a copy of the untouched folder draws it: it holds text (not one colour).
const std::vector<Rgb>& UntouchedQuestion() {
    static const std::vector<Rgb> question = [] {
        // Its frames apart from those of tests run beside it in other processes.
        const Asked asked = AskToLeave(CopyOfUntouched("stores-reference"),
                                       std::string("untouched-") +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_EQ(asked.ran.status, 0) << asked.ran.output;
        return asked.question;
    }();
    return question;
}

void ExpectQuestionAsUntouched(const Asked& asked) {
    const std::vector<Rgb>& reference = UntouchedQuestion();
    ASSERT_FALSE(reference.empty());
    ASSERT_NE(std::count(reference.begin(), reference.end(), reference.front()),
              static_cast<std::ptrdiff_t>(reference.size()))
        << "the untouched folder's question has no text";
    EXPECT_EQ(asked.ran.status, 0) << asked.ran.output;
    ASSERT_EQ(asked.question.size(), reference.size()) << "no frame with the question";
    size_t differing = 0;
    for (size_t i = 0; i < reference.size(); ++i) differing += asked.question[i] != reference[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "pixels of the question's row differ from the untouched folder's";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace runnerstores

// A registry file that does not parse (binary junk, cut in the middle of a line, 50 MB, one line
// of 10 MB that is not a comment) is set aside under a name that says so, byte for byte, and
// written again from the defaults: the run says so, goes on, and draws the question as from an
// untouched folder. The next run keeps the new file; a second damaged one is set aside beside
// the first, never over it.
TEST(RunnerStores, ARegistryThatDoesNotParseIsSetAsideAndWrittenAgain) {
    using namespace runnerstores;
    const std::string good = TestEnv::FileText((Untouched() / "registry.txt").string());
    const size_t fontCount = good.find("num_fonts int");
    ASSERT_NE(fontCount, std::string::npos);
    const std::string cut = good.substr(0, fontCount + 11);  // "num_fonts i"
    const std::string cutLine = std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string problem;
    };
    const Case cases[] = {
        {"junk", [](const fs::path& f) { Write(f, Junk(4096)); }, "line 1 is not a category, key or comment"},
        {"cut", [&](const fs::path& f) { Write(f, cut); }, "line " + cutLine + " is not a category, key or comment"},
        {"large", [](const fs::path& f) {
             Write(f, "[/A]\n");
             fs::resize_file(f, 50u << 20);
         }, "it is larger than 16 MiB"},
        {"long-line", [](const fs::path& f) { Write(f, std::string(10u << 20, 'x') + "\n"); },
         "line 1 is not a category, key or comment"},
    };
    std::vector<std::pair<fs::path, std::string>> runs;
    std::vector<std::string> planted;
    for (const Case& c : cases) {
        const fs::path data = CopyOfUntouched(std::string("stores-registry-") + c.name);
        c.damage(data / "registry.txt");
        planted.push_back(TestEnv::FileText((data / "registry.txt").string()));
        runs.emplace_back(data, std::string("registry-") + c.name);
    }
    const std::vector<Asked> asked = AskToLeave(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const fs::path& data = runs[i].first;
        ExpectQuestionAsUntouched(asked[i]);
        EXPECT_TRUE(Contains(asked[i].ran.output, "huxrun: the registry file " + (data / "registry.txt").string() +
                                                      " cannot be used: " + cases[i].problem + "; it is kept as " +
                                                      (data / "registry-damaged.txt").string() +
                                                      " and written again with default settings\n"))
            << asked[i].ran.output;
        EXPECT_FALSE(Contains(asked[i].ran.output, "cannot write")) << asked[i].ran.output;
        EXPECT_TRUE(TestEnv::FileText((data / "registry-damaged.txt").string()) == planted[i]) << "not kept whole";
        EXPECT_EQ(TestEnv::FileText((data / "registry.txt").string()), good);
    }

    // Nothing changes from run to run; a new damage is set aside beside the first.
    const fs::path& data = runs[0].first;
    const std::string bare = std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --bare --count 1";
    const Outcome again = runnersupport::Shell(bare);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(Contains(again.output, "registry: " + (data / "registry.txt").string() + " (kept)\n")) << again.output;
    Write(data / "registry.txt", "[/CONFIG/SYSTEM]\nlanguage int 1\nbroken\n");
    const Outcome second = runnersupport::Shell(bare);
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(Contains(second.output, "cannot be used: line 3 is not a category, key or comment; it is kept as " +
                                            (data / "registry-damaged-2.txt").string()))
        << second.output;
    EXPECT_TRUE(TestEnv::FileText((data / "registry-damaged.txt").string()) == planted[0]);
    EXPECT_EQ(TestEnv::FileText((data / "registry-damaged-2.txt").string()), "[/CONFIG/SYSTEM]\nlanguage int 1\nbroken\n");
}

// A registry that parses but lacks keys (only the language, as a full disk left it after the
// first default; removed, as huxrun once advised for an unreadable one; without one font of the
// list) is completed at the start: the file then holds what an untouched folder's holds, and
// the question is drawn with its text.
TEST(RunnerStores, ARegistryLackingKeysIsCompletedAtTheStart) {
    using namespace runnerstores;
    const std::string good = TestEnv::FileText((Untouched() / "registry.txt").string());
    const size_t info5 = good.find("[/DATA/FONT/PROPERTY/INFO5]");
    ASSERT_NE(info5, std::string::npos);
    const std::string withoutInfo5 = good.substr(0, info5) + good.substr(good.find("\n\n", info5) + 2);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"language-only", [](const fs::path& f) { Write(f, "[/CONFIG/SYSTEM]\nlanguage int 1\n"); }},
        {"removed", [](const fs::path& f) { fs::remove(f); }},
        {"one-font-less", [&](const fs::path& f) { Write(f, withoutInfo5); }},
    };
    std::vector<std::pair<fs::path, std::string>> runs;
    for (const Case& c : cases) {
        const fs::path data = CopyOfUntouched(std::string("stores-lacking-") + c.name);
        c.change(data / "registry.txt");
        runs.emplace_back(data, std::string("lacking-") + c.name);
    }
    const std::vector<Asked> asked = AskToLeave(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ExpectQuestionAsUntouched(asked[i]);
        EXPECT_EQ(TestEnv::FileText((runs[i].first / "registry.txt").string()), good);
        EXPECT_FALSE(fs::exists(runs[i].first / "registry-damaged.txt"));
    }
}

// A converted font (or the fallback font, or the image-font file) replaced by zeros or junk of
// the same size is told by its bytes and made again as it was; the run says so and draws the
// question with its text.
TEST(RunnerStores, AFontOfOtherBytesIsMadeAgain) {
    using namespace runnerstores;
    struct Case {
        const char* name;
        const char* file;
        bool zeros;
        const char* said;
    };
    const Case cases[] = {
        {"latin-zeros", "ltn0.fnt", true, "font: flash0:/font/ltn0.fnt is not the font made (its bytes changed); converting it again\n"},
        {"latin-junk", "ltn0.fnt", false, "font: flash0:/font/ltn0.fnt is not the font made (its bytes changed); converting it again\n"},
        {"fallback-zeros", "gb3s1518.bwfon", true,
         "font: flash0:/font/gb3s1518.bwfon is not the font made (its bytes changed); converting it again\n"},
        {"image-font-junk", "imagefont.bin", false,
         "font: flash0:/font/imagefont.bin is not the file made (its bytes differ); making it again\n"},
    };
    std::vector<std::pair<fs::path, std::string>> runs;
    for (const Case& c : cases) {
        const fs::path data = CopyOfUntouched(std::string("stores-font-") + c.name);
        const fs::path font = data / "flash0/font" / c.file;
        const size_t size = fs::file_size(font);
        Write(font, c.zeros ? std::string(size, '\0') : Junk(size));
        runs.emplace_back(data, std::string("font-") + c.name);
    }
    const std::vector<Asked> asked = AskToLeave(runs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ExpectQuestionAsUntouched(asked[i]);
        EXPECT_TRUE(Contains(asked[i].ran.output, cases[i].said)) << asked[i].ran.output;
        const std::string file = std::string("flash0/font/") + cases[i].file;
        EXPECT_TRUE(TestEnv::FileText((runs[i].first / file).string()) == TestEnv::FileText((Untouched() / file).string()))
            << "not made again as it was";
    }
}

// A cookie store of a million cookies (some 27 MB) is read whole and trimmed by whole cookies to
// the newest that fit 1 MiB; what is saved back is exactly those, never a cut line.
TEST(RunnerStores, ALargeCookieStoreKeepsItsNewestWholeCookies) {
    using namespace runnerstores;
    const fs::path data = CopyOfUntouched("stores-cookies");
    const fs::path store = data / "flash1/http_cookies.txt";
    std::vector<std::string> cookies;
    std::string text;
    for (int i = 0; i < 1000000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "c%07d=%d; site%d.test", i, i * 7, i % 997);
        cookies.emplace_back(line);
        text += cookies.back() + "\n";
    }
    Write(store, text);
    ::chmod(store.c_str(), 0600);
    // Reading 27 MB at the start moves when the question opens on a loaded machine: what the user
    // gets here is the run ending well and the store on disk.
    const Asked asked = AskToLeave(data, "cookies");
    EXPECT_EQ(asked.ran.status, 0) << asked.ran.output;
    std::string kept;
    size_t bytes = 0;
    for (size_t i = cookies.size(); i-- > 0 && bytes + cookies[i].size() + 1 <= (1u << 20);) {
        kept.insert(0, cookies[i] + "\n");
        bytes += cookies[i].size() + 1;
    }
    const std::string saved = TestEnv::FileText(store.string());
    EXPECT_EQ(saved.size(), kept.size());
    EXPECT_TRUE(saved == kept) << "not the newest whole cookies";
}

// A full disk (a small file system of the test's own, filled): the set-up's writes and the
// registry's name it as such, never as an I/O error, stop the run and leave nothing half written.
TEST(RunnerStores, AFullDiskIsNamedAsSuch) {
    using namespace runnerstores;
    const fs::path root = TestEnv::MakeTempFolder("stores-full");
    const fs::path disk = root / "disk";
    fs::create_directories(disk);
    const fs::path data = disk / "data";
    const std::string huxrun = std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --bare --count 1";
    const fs::path script = root / "full.sh";
    Write(script, "set -e\nmount -t tmpfs -o size=40m tmpfs " + Quoted(disk) + "\ncp -a " + Quoted(Untouched()) + " " +
                      Quoted(data) + "\nrm " + Quoted(data / "flash0/font/ltn0.fnt") + " " +
                      Quoted(data / "flash0/font/gb3s1518.bwfon") + "\ndd if=/dev/zero of=" + Quoted(disk / "fill") +
                      " bs=64k 2>/dev/null || true\nset +e\n" + huxrun + "\necho \"exit $?\"\nrm " +
                      Quoted(data / "registry.txt") + "\ndd if=/dev/zero of=" + Quoted(disk / "fill-2") +
                      " bs=1k 2>/dev/null\n" + huxrun + "\necho \"exit $?\"\nls -a " + Quoted(data) +
                      " " + Quoted(data / "flash0/font") + "\n");
    const Outcome full = runnersupport::Shell("unshare -Urm sh " + Quoted(script));
    if (!Contains(full.output, "exit "))
        GTEST_SKIP() << "no file system of its own can be mounted here: " << full.output;
    for (const std::string& said : {
             std::string("huxsetup: fallback font: cannot write flash0:/font/gb3s1518.bwfon: No space left on device; "
                         "free some space on its disk and run again\n"),
             std::string("huxsetup: font ltn0.fnt could not be made: cannot write flash0:/font/ltn0.fnt: No space left "
                         "on device; free some space on its disk and run again\n"),
             std::string("huxrun: huxsetup could not make what the run needs (it says what and why above); do what it "
                         "says and run huxrun again\nexit 1\n"),
             "huxrun: cannot write " + (data / "registry.txt").string() +
                 ": No space left on device; free some space on its disk and run again\n",
             std::string("exit 1\n"),
         })
        EXPECT_TRUE(Contains(full.output, said)) << said << "\nin\n" << full.output;
    EXPECT_FALSE(Contains(full.output, "Input/output error")) << full.output;
    EXPECT_FALSE(Contains(full.output, "registry.txt.")) << "a temporary file was left:\n" << full.output;
    EXPECT_FALSE(Contains(full.output, "ltn0.fnt.")) << "a temporary file was left:\n" << full.output;
}

// A set-up killed by a signal, one that is not there, one that failed (the run stops), one that
// could not make only the language's own font (the run goes on): each said as it is.
TEST(RunnerStores, ASetUpThatDidNotFinishIsSaidAsItEnded) {
    using namespace runnerstores;
    const fs::path folder = TestEnv::MakeTempFolder("stores-setup");
    const fs::path program = folder / "huxrun";
    fs::copy_file(HUXRUN_PATH, program);
    fs::permissions(program, fs::perms::owner_all);
    const fs::path setup = folder / "huxsetup";
    struct Case {
        const char* name;
        const char* script;  // the set-up in its place; none when null
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"killed", "#!/bin/sh\nkill -TERM $$\n", 1,
         "huxrun: " + setup.string() + " was killed by signal 15 (Terminated) before it finished; run huxrun again "
                                       "to finish the set-up\n"},
        {"missing", nullptr, 1, "huxrun: cannot run " + setup.string() + ": No such file or directory\n"},
        {"failed", "#!/bin/sh\necho 'huxsetup: font ltn0.fnt could not be made: (its cause)' >&2\nexit 1\n", 1,
         "huxsetup: font ltn0.fnt could not be made: (its cause)\nhuxrun: huxsetup could not make what the run needs "
         "(it says what and why above); do what it says and run huxrun again\n"},
        {"language-font", "#!/bin/sh\necho 'huxsetup: font zhs0.fnt could not be made: (its cause)' >&2\nexit 3\n", 0,
         "huxsetup: font zhs0.fnt could not be made: (its cause)\nhuxrun: huxsetup could not make the system "
         "language's own font (it says why above); the language draws from the fallback font\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(setup);
        if (c.script != nullptr) {
            Write(setup, c.script);
            fs::permissions(setup, fs::perms::owner_all);
        }
        const fs::path data = folder / (std::string("data-") + c.name);
        const Outcome ran = runnersupport::Shell(Quoted(program) + " --data " + Quoted(data) + " --bare --count 1");
        EXPECT_EQ(ran.status, c.status) << ran.output;
        EXPECT_TRUE(Contains(ran.output, c.said)) << ran.output;
    }
}

// A lock file or registry this user may not use: the owner or the access to give named, never
// "remove it", nor "cannot write" for a read.
TEST(RunnerStores, AFileThisUserMayNotUseIsNamedWithWhatToDo) {
    using namespace runnerstores;
    const fs::path data = CopyOfUntouched("stores-access");
    const bool root = ::geteuid() == 0;
    // As root, the run goes as another user; the folders on the way must let it through.
    if (root)
        for (fs::path up = data; up != up.parent_path() && up.string().size() > 1; up = up.parent_path()) {
            struct stat info {};
            if (::stat(up.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) ::chmod(up.c_str(), info.st_mode | 0711);
        }
    const std::string as = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string run = as + HUXRUN_PATH + " --data " + Quoted(data) + " --bare --count 1";
    const fs::path lock = data / "huxrun.lock";
    if (!root) ::chmod(lock.c_str(), 0444);
    const Outcome locked = runnersupport::Shell(run);
    EXPECT_EQ(locked.status, 1) << locked.output;
    EXPECT_TRUE(Contains(locked.output,
                         "huxrun: cannot lock the data folder: " + lock.string() + " cannot be opened: Permission denied" +
                             (root ? std::string("; it belongs to user root; use the data folder as that user, or "
                                                 "give another --data folder\n")
                                   : "; give your user read and write access to it (chmod u+rw " + lock.string() + ")\n")))
        << locked.output;
    EXPECT_FALSE(Contains(locked.output, "remove it")) << locked.output;

    ::chmod(lock.c_str(), 0666);
    if (!root) ::chmod((data / "registry.txt").c_str(), 0);
    const Outcome registry = runnersupport::Shell(run);
    EXPECT_EQ(registry.status, 1) << registry.output;
    EXPECT_TRUE(Contains(registry.output, "huxrun: the registry file " + (data / "registry.txt").string() +
                                              " cannot be read: it cannot be opened: Permission denied; give your "
                                              "user read and write access to it\n"))
        << registry.output;
    EXPECT_FALSE(Contains(registry.output, "cannot write")) << registry.output;
    EXPECT_FALSE(fs::exists(data / "registry-damaged.txt"));
}

namespace runnerstores {

// The set-up huxrun `parent` runs, or 0.
pid_t SetupOf(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = TestEnv::FileText((entry.path() / "stat").string());
        const size_t close = stat.rfind(')');
        if (stat.find("(huxsetup)") == std::string::npos || close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    }
    return 0;
}

bool Gone(pid_t pid) {
    const std::string stat = TestEnv::FileText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

}  // namespace runnerstores

// huxrun killed while its set-up converts the fonts: the set-up goes with it, and the next run on
// the folder neither waits for it nor names a process that no longer exists.
TEST(RunnerStores, ASetUpLeftByAKilledRunDoesNotHoldTheFolder) {
    using namespace runnerstores;
    const fs::path root = TestEnv::MakeTempFolder("stores-orphan");
    const std::string data = (root / "data").string();
    std::vector<std::string> words = {HUXRUN_PATH, "--data", data, "--bare", "--count", "1"};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (root / "first.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t first = 0;
    ASSERT_EQ(::posix_spawn(&first, HUXRUN_PATH, &files, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    pid_t setup = 0;
    const bool started = TestEnv::WaitFor([&] { return (setup = SetupOf(first)) != 0; }, 120000);
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(started) << TestEnv::FileText((root / "first.txt").string());
    EXPECT_TRUE(TestEnv::WaitFor([&] { return Gone(setup); }, 5000)) << "the set-up outlived its run";

    const Outcome next =
        runnersupport::Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(root / "data") + " --bare --count 1");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_FALSE(Contains(next.output, "process " + std::to_string(first))) << next.output;
    EXPECT_TRUE(Contains(next.output, "frames: 1 drawn")) << next.output;
}
