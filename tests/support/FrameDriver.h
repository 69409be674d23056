// Drives the widget system the way the framework's frame does: the input source steps one
// frame, the pad and then the second key source update behind one post gate, the sub-frames
// run, and the frame is presented. Every widget test drives its frames through it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/input/InputScript.h"

class FrameDriver {
public:
    struct Options {
        int32_t mode = 0;  // 1: the display belongs to the caller (no buffers, no flip)
        int32_t displayListSize = 0x10000;
        int32_t textHeapSize = 0x80000;
        int32_t textOption = 50;
        int subFrames = 1;
        float frameStep = 1.0f;  // time scale of each sub-frame
    };

    // Starts the widget system, the pad and the second key source over a fresh input source.
    FrameDriver();
    explicit FrameDriver(const Options& options);
    // Stops them again.
    ~FrameDriver();
    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    bool Started() const { return m_started; }
    // Queues an input script; false (with the parser's message) when it does not parse.
    bool Script(const std::string& text, std::string* error = nullptr);
    // Queues `frames` frames of one sample.
    void Push(const InputScript::Sample& sample, uint32_t frames = 1);
    // Host frames: step input, pad and remote update, sub-frames, present.
    void Frame();
    void Frames(int count);
    int FrameCount() const { return m_frames; }

    // What the input updates queued, in order, with the frame (1-based) that queued it.
    struct Posted {
        int frame;
        uint32_t code;       // event code (bits 0-15)
        uint32_t parameter;  // key events: key | flags << 8 | device << 16
        int32_t payload0;
        int32_t payload1;
    };
    const std::vector<Posted>& PostedEvents() const { return m_posted; }
    // Takes the events posted since the last call.
    std::vector<Posted> TakePosted();

private:
    std::vector<Posted> m_posted;
    Options m_options;
    bool m_started = false;
    int m_frames = 0;
};
