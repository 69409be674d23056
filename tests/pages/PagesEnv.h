// A framework with its widget system on the test's thread, and plug-ins made straight from
// containers written by the test (constructed, not loaded: no job, no module).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/AnimRunner.h"
#include "framework/ResourceFormat.h"
#include "hux/Framework.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Widget.h"
#include "huxhost/input/Ctrl.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/input/InputScript.h"
#include "huxhost/kernel/Interrupt.h"
#include "huxhost/shell/TzoBridge.h"
#include "support/PngWriter.h"
#include "support/RcoFixtures.h"
#include "widget/PhSystem.h"

namespace pages {

// A 2x2 opaque red PNG, the picture the page fixtures' textures use.
inline rco::Bytes RedPicture() {
    // Colour type 6 is RGBA, so at 8 bits a row of two pixels takes 2 x 4 = 8 values, each pixel
    // being 255, 0, 0, 255.
    PngWriter::Png png;
    png.width = 2;
    png.height = 2;
    png.colourType = 6;
    for (int y = 0; y < 2; ++y) png.rows.push_back(PngWriter::PackRow(8, {255, 0, 0, 255, 255, 0, 0, 255}));
    return PngWriter::Encode(png);
}

// Owns all that a page test needs and sets it up and down in a fixed order. Host services such as
// input and the vblank clock are shared by the process, so they are reset here to keep one test's
// state out of the next.
class Env {
public:
    Env() {
        DeviceWindow::EnsureMapped();
        // Comes before the framework's parameters are filled, since vramSize is read back from
        // this setting.
        qorGeEdramSetSize(static_cast<uint32_t>(DeviceWindow::kVramMaxSize));
        InputSource::Reset();
        CtrlControl::Reset();
        TzoBridgeControl::Reset();
        InterruptService::StartVblankClock(2000.0);
        FrameworkInitParam param;
        param.vramBase = DeviceWindow::kVramBase;
        param.vramSize = qorGeEdramGetSize();
        framework = std::make_unique<Framework>(param);
        HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    }
    ~Env() {
        // Plug-ins go first: they hold a pointer to the framework, and those made in memory were
        // given a pointer into images. Left to the implicit order, images would be destroyed
        // before plugins.
        plugins.clear();
        images.clear();
        framework.reset();
        HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
        InterruptService::StopVblankClock();
        InputSource::Reset();
    }

    // A plug-in over the container, constructed as the load job does; draw priority given. A
    // container in memory (`inMemory`) has no plug-in attached to its sounds and animations.
    Plugin* Make(const rco::Description& d, int32_t priority = 0, const NativeFunctionEntry* natives = nullptr,
                 bool inMemory = false) {
        return MakeFrom(rcofix::Write(d).file, priority, natives, inMemory);
    }
    // The same over bytes the test may have changed after writing.
    Plugin* MakeFrom(const rco::Bytes& file, int32_t priority = 0, const NativeFunctionEntry* natives = nullptr,
                     bool inMemory = false) {
        // Counts over the whole process, not per Env, so each file saved here gets a new name:
        // page0.rco, page1.rco and so on.
        static int serial = 0;
        const struct {
            const rco::Bytes& file;
        } w{file};
        PluginLoadParam param;
        if (inMemory) {
            // The plug-in gets a bare pointer, so the bytes are copied into a heap object of their
            // own. Its address stays the same when the images vector grows.
            images.push_back(std::make_unique<rco::Bytes>(w.file));
            param.resourceImage = images.back()->data();
        } else {
            const std::string path = rcofix::Save("flash0:", "page" + std::to_string(serial++) + ".rco", w.file);
            param.resourcePath.Assign(path.c_str());
        }
        param.drawPriority = priority;
        param.flags = PluginLoadParam::kDefaultFlags;
        plugins.push_back(std::make_unique<Plugin>(framework.get(), param));
        Plugin* p = plugins.back().get();
        if (natives != nullptr) p->SetNativeFunctionTable(natives);
        return p;
    }

    // One pass is a whole frame: input moves on first, so that Update sees the new pad state and
    // Draw shows its result.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            InputSource::NextFrame();
            framework->Update(1, 1);
            framework->Draw(0);
        }
    }

    // Text that does not parse returns false and leaves the current input alone, so callers assert
    // on the result.
    bool Script(const std::string& text) {
        InputScript::Script script;
        InputScript::Error error;
        if (!InputScript::Parse(text.data(), text.size(), &script, &error)) return false;
        InputSource::Load(script);
        return true;
    }

    // Takes the messages out of the buffer: a second call returns only what was printed in
    // between. Tests call it once before an action to discard older output.
    static std::vector<std::string> Messages() { return HostControl::TakeDebugPrint(); }
    // A substring match within one message; text spread over two messages is not found.
    static bool Said(const std::vector<std::string>& messages, const std::string& text) {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    std::unique_ptr<Framework> framework;
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::vector<std::unique_ptr<rco::Bytes>> images;
};

// A widget entry of the description: type, name, fields set through the writer.
struct W {
    rco::RecordWriter record;
    std::string name;
    std::vector<rco::Entry> children;

    W(uint16_t type, std::string n) : record(type), name(std::move(n)) {}
    W& N(const std::string& field, std::vector<double> v) {
        // A field the writer refuses is reported as a test failure with widget and field name, but
        // the chain goes on.
        EXPECT_TRUE(record.Numbers(field, v)) << name << "." << field;
        return *this;
    }
    W& Ref(const std::string& field, uint16_t type, const std::string& target) {
        EXPECT_TRUE(record.RefTo(field, type, target)) << name << "." << field;
        return *this;
    }
    W& Event(rco::Description& d, const std::string& field, const std::string& text) {
        // The text is stored in d and the record keeps only its index, so d must be the
        // description this widget ends up in.
        EXPECT_TRUE(record.Ref(field, rco::ref::kEventText, d.AddEventText(text))) << name << "." << field;
        return *this;
    }
    W& Child(rco::Entry e) {
        children.push_back(std::move(e));
        return *this;
    }
    // Moves the children out, so call it once, after the last field and child have been added.
    rco::Entry Take() { return record.Take(name, std::move(children)); }
};

inline rco::Entry Page(const std::string& name, std::vector<rco::Entry> widgets) {
    return rco::RecordWriter(rco::kTypePage).Take(name, std::move(widgets));
}

inline ResourceEntry* EntryNamed(Plugin* p, const std::string& name) {
    // Stays null for the caller when the lookup finds nothing; its return code is not looked at.
    ResourceEntry* e = nullptr;
    ResourceContainer::FindInPageHash(p->m_container, name.c_str(), &e);
    return e;
}

inline AnimRunner* RunnerOf(Plugin* p, PhWidget* w) {
    auto* node = p->m_anims.Find(w);
    // A missing widget may come back as null or as the end node, and both mean that it has no
    // runner.
    return node == nullptr || node == p->m_anims.End() ? nullptr : node->value;
}

}  // namespace pages
