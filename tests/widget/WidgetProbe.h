// Test widgets that count themselves and record what their listeners saw.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hux/Widget.h"

// A widget whose deletions are counted, so a test can end by checking that nothing is left.
class Probe : public PhWidget {
public:
    static int s_live;
    explicit Probe(PhWidget* parent, uint32_t categories = PhCategory::kFocusable, const char* name = "")
        : PhWidget(parent, nullptr) {
        m_categories |= categories;
        m_name.Assign(name);
        ++s_live;
    }
    ~Probe() override { --s_live; }
};

inline int NoOpListener(PhHandler*, PhEvent*, void*) { return 0; }

// Listeners as std::function: one registry per test, the user word points at the entry.
class ListenerBoard {
public:
    using Fn = std::function<void(PhHandler*, PhEvent*)>;
    // Registers fn under id on handler; returns SetCallback's result.
    int Set(PhHandler* handler, uint32_t id, Fn fn) {
        m_entries.push_back(std::make_unique<Fn>(std::move(fn)));
        return handler->SetCallback(id, &ListenerBoard::Call, m_entries.back().get());
    }
    // Records "name:id" in the log.
    int Log(PhHandler* handler, uint32_t id, const std::string& name) {
        return Set(handler, id, [this, name, id](PhHandler*, PhEvent*) { m_log.push_back(name + ":" + Hex(id)); });
    }
    std::vector<std::string>& Seen() { return m_log; }
    static std::string Hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", v);
        return text;
    }

private:
    static int Call(PhHandler* handler, PhEvent* event, void* user) {
        (*static_cast<Fn*>(user))(handler, event);
        return 0;
    }
    std::vector<std::unique_ptr<Fn>> m_entries;
    std::vector<std::string> m_log;
};
