// The kit of fakes the viewer tests load in place of the engine and the shell's sibling plug-ins.
// A fake module reaches the test through one record the test publishes in the module service's
// library table: every engine operation and every interface entry of a fake plug-in becomes one
// call of the record, which the test records and answers.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The record's ABI, shared with the fake modules (which link only the framework and the host).
struct QuillViewKitRecord {
    // who: "engine" or the fake plug-in's name; entry: the operation's or entry's index.
    intptr_t (*call)(void* self, const char* who, int entry, const intptr_t* args, int count);
    void* self;
};
constexpr const char* kQuillViewKitLibrary = "quillview_test_kit";
// Words a fake plug-in entry passes on.
constexpr int kQuillViewKitWords = 6;
// Entries of a fake plug-in's interface table.
constexpr int kQuillViewKitEntries = 80;

// Engine operations by index, in the order of the engine library's table.
namespace KitEngine {
constexpr int kStart = 0, kStop = 1, kSetNetwork = 2, kOpenUrl = 3, kUpdate = 4, kDraw = 5, kKey = 6, kCursor = 7,
              kDialogResult = 8, kSetClosing = 9, kAddBookmark = 10, kSaveSettings = 11, kQuery = 12;
}

#ifndef QUILLVIEW_KIT_MODULE
// The test's side: publishes the record while it lives, keeps every call, answers through
// `answer` (0 when unset). Calls come from any thread.
class QuillViewKit {
public:
    struct Call {
        std::string who;
        int entry;
        std::vector<intptr_t> args;
    };
    using Answer = std::function<intptr_t(const Call&)>;

    QuillViewKit();
    ~QuillViewKit();
    QuillViewKit(const QuillViewKit&) = delete;
    QuillViewKit& operator=(const QuillViewKit&) = delete;

    void SetAnswer(Answer answer);
    std::vector<Call> Take();
    // The calls of one caller, as "entry(arg, ...)" texts; the record keeps them.
    std::vector<std::string> Of(const std::string& who) const;
    std::vector<Call> Calls() const;

private:
    static intptr_t Dispatch(void* self, const char* who, int entry, const intptr_t* args, int count);
    QuillViewKitRecord m_record;
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    Answer m_answer;
};
#endif
