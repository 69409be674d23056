// A stand-in page process for the tests, never installed: the page process itself, which
// misbehaves on command as one a page took over might. Its last argument names how; it does so
// when asked to load a page whose address holds "misbehave" (a child it starts at once for
// "fork"), and answers as the page process otherwise (a read of its input that ends the answer
// shows as "too large to show").
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "EngineWire.h"

namespace {
std::string g_misbehaviour;
}

void StandInStart(int argc, char** argv);
void StandInAnswers(int fd, const EngineWire::LoadRequest& request, EngineWire::LoadAnswer* answer);

#include "EnginePages.cpp"

void StandInStart(int argc, char** argv) {
    if (argc > 3) g_misbehaviour = argv[3];
    // A child that outlives its parent, holding the sockets and the memory.
    if (g_misbehaviour == "fork" && fork() == 0)
        for (;;) pause();
}

namespace {

// The header of an answer whose body never comes whole.
void SendHeader(int fd, uint32_t bodySize, size_t sentBytes) {
    const uint32_t header[2] = {bodySize + uint32_t(sizeof(uint32_t)), uint32_t(Op::kLoad)};
    WriteAll(fd, reinterpret_cast<const char*>(header), sizeof header);
    const std::string some(sentBytes, 'x');
    WriteAll(fd, some.data(), some.size());
}

void Write(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += size_t(wrote);
    }
}

EnginePage::Link LongLink(int i) {
    EnginePage::Link link;
    link.target = "file:///" + std::string(200, 'a') + std::to_string(i) + ".html";
    link.box = {0, i * 10, 100, 10};
    link.lines = {link.box, link.box};
    return link;
}

}  // namespace

void StandInAnswers(int fd, const EngineWire::LoadRequest& request, EngineWire::LoadAnswer* answer) {
    if (request.reference.find("misbehave") == std::string::npos) return;
    const std::string& how = g_misbehaviour;
    if (how == "truncate") {
        // Shrunk under the module's reads of the canvas, were it not sealed.
        ftruncate(kSharedMemory, 0);
    } else if (how == "spin") {
        SendHeader(fd, 1000, 10);
        std::atomic<uint64_t> turns{0};
        for (;;) turns.fetch_add(1, std::memory_order_relaxed);
    } else if (how == "stop") {
        SendHeader(fd, 1000, 10);
        raise(SIGSTOP);
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "drip") {
        // Progress without processor time: a byte of the answer now and then, never all of it.
        SendHeader(fd, 1000, 0);
        for (;;) {
            usleep(200000);
            WriteAll(fd, "x", 1);
        }
    } else if (how == "untaken") {
        // Loaded again for a paint, it takes no paint: each is refused as by a process that had
        // ended.
        // Each such load is counted in the high half of the glyphs drawn, which the module sums
        // over its processes.
        if (fd == kPaintSocket) {
            g_shared->glyphsDrawn += uint64_t(1) << 32;
            shutdown(kPaintSocket, SHUT_RD);
        }
    } else if (how == "huge") {
        SendHeader(fd, (255u << 20), 9);
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "counts") {
        // Far past the element bound, each link as small as it is written.
        answer->page.links.assign(1000000, EnginePage::Link{});
    } else if (how == "targets") {
        for (int i = 0; i < 1000000; ++i) answer->page.targets.emplace(std::to_string(i), i);
    } else if (how == "noisy") {
        // 10 MiB of messages to whatever terminal its standard error is, escape sequences to
        // retitle and clear it among them, a line on its standard output, then the shell's input.
        std::string lines;
        while (lines.size() < (64u << 10)) lines += "\x1b]0;taken\x07\x1b[2J\x1b[31mnoise \xC2\x9B\xFF\n";
        for (size_t written = 0; written < (10u << 20); written += lines.size())
            Write(STDERR_FILENO, lines);
        Write(STDOUT_FILENO, "noisy output\n");
        char typed = 0;
        if (read(STDIN_FILENO, &typed, 1) != 0) throw std::bad_alloc();
    } else if (how == "too large") {
        throw std::bad_alloc();
    } else if (how == "largest") {
        // All an honest page at the bounds could hold: links with long targets, targets, boxes.
        for (uint32_t i = 0; i < kMostLinks; ++i) answer->page.links.push_back(LongLink(int(i)));
        for (uint32_t i = 0; i < kMostTargets; ++i)
            answer->page.targets.emplace("target" + std::string(40, 't') + std::to_string(i), int(i));
        for (uint32_t i = 0; i < kMostLinks; ++i)
            answer->paint.boxes.push_back(
                {QuillViewEngineControl::PaintedBox::kLink, 0, int(i), 10, 10, answer->page.links[i].target, 0, false});
    }
}
