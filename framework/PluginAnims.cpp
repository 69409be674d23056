// A plug-in's animations: one runner per widget, kept in the plug-in's AnimMap.
#include "framework/AnimRunner.h"
#include "framework/PageBuild.h"
#include "framework/ResourceFormat.h"
#include "hux/DebugPrint.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Widget.h"

namespace {

// Keeps at most one runner per widget, in a map keyed by the widget. Starting an animation first
// stops the widget's current one, and a callback set on the widget stops the runner when the
// widget goes. StartAnimByName only resolves the name before it joins the same path.
constexpr uint32_t kWidgetGone = 0x100004;

}  // namespace

void Plugin::StartAnim(PhWidget* widget, ResourceEntry* anim) {
    if (widget == nullptr || anim == nullptr) return;
    StopAnim(widget);
    auto* runner = new AnimRunner(this, widget, anim);
    if (runner == nullptr) return;
    auto inserted = m_anims.Insert(widget, runner);
    if (inserted.node == nullptr) {
        delete runner;
        return;
    }
    inserted.node->value = runner;
    widget->SetCallback(kWidgetGone, OnAnimWidgetGone, this);
    AnimRunner::Start(runner);
}

void Plugin::StartAnimByName(PhWidget* widget, const char* name) {
    // StopAnim takes this lock again further down the call, so it has to be re-entrant.
    HUX_HOLD_FRAMEWORK_LOCK;
    if (m_container == nullptr) return;
    ResourceEntry* table = nullptr;
    ResourceEntry* anim = nullptr;
    if (name == nullptr || ResourceContainer::GetTable(m_container, rco::kTypeAnimTable, &table) != 0 ||
        ResourceContainer::FindChild(m_container, table, name, &anim) != 0) {
        qorHuxPrintf("Error: unknown anim element - %s \n", name != nullptr ? name : "");
        return;
    }
    StartAnim(widget, anim);
}

void Plugin::StopAnim(PhWidget* widget) {
    HUX_HOLD_FRAMEWORK_LOCK;
    auto node = m_anims.Find(widget);
    if (node == nullptr || node == m_anims.End()) return;
    // The runner is read before Erase, which invalidates the node. Erasing before Stop means a
    // lookup made while the runner stops no longer finds it.
    AnimRunner* runner = node->value;
    widget->SetCallback(kWidgetGone, nullptr, nullptr);
    m_anims.Erase(node);
    AnimRunner::Stop(runner);
}

int Plugin::OnAnimWidgetGone(PhHandler* widget, PhEvent*, void* plugin) {
    static_cast<Plugin*>(plugin)->StopAnim(static_cast<PhWidget*>(widget));
    return 0;
}
