/*
 * Opens pages written by the tests and checks which widgets, draw objects, texts, textures and
 * models come out of their records. A description is filled with entries, written to container
 * bytes and given to a plug-in; opening the page builds the widgets, which are then looked up by
 * name and compared with the fields that were set. Bad input is covered as well: an entry type
 * that is no widget, a text too short to hold a character, and a record that runs past the end of
 * the file.
 */
#include <string>
#include <vector>

#include "hux/Button.h"
#include "models/GmoModel.h"
#include "hux/Model.h"
#include "hux/Plane.h"
#include "hux/Progress.h"
#include "hux/Scroll.h"
#include "hux/WidgetList.h"
#include "pages/PagesEnv.h"
#include "support/GmoWriter.h"
#include "support/PngWriter.h"

namespace {

using pages::Env;
using pages::RedPicture;
using pages::W;

// Widgets refer to these rows by index, 0 for "four" and 1 for "empty", so the order of the
// push_back calls matters. "abcd" takes 4 x 2 bytes plus a 2-byte terminator, which makes the 10.
rco::Description WithTexts() {
    rco::Description d;
    rco::TextTable t;
    t.rows.push_back({"four", rcofix::Utf16("abcd")});           // 10 bytes: four units
    t.rows.push_back({"empty", rco::Bytes{0, 0}});                // the terminator alone
    t.rows.push_back({"short", rco::Bytes{0x41}});                // one byte: no whole unit
    d.texts.push_back(t);
    d.pictures.push_back({"red", 0, RedPicture(), {}});
    return d;
}

struct TypeRow {
    uint16_t type;
    const char* className;
};
// Every widget type of the table, with the class it makes.
const TypeRow kTypes[] = {
    {rco::kTypePlane, "PhPlane"},       {rco::kTypeButton, "PhButton"},     {rco::kTypeKvBar, "PhKvBar"},
    {rco::kTypeKvList, "PhKvList"},     {rco::kTypeProgress, "PhProgress"}, {rco::kTypeScroll, "PhScroll"},
    {rco::kTypeMenuList, "PhMenuList"}, {rco::kTypeTextBox, "PhText"},      {rco::kTypeModelWidget, "PhModel"},
    {rco::kTypeItemSpin, "PhItemSpin"}, {rco::kTypeNumSpin, "PhNumSpin"},   {rco::kTypeGroup, "PhWidget"},
    {rco::kTypeList, "PhList"},         {rco::kTypeIPAddr, "PhIPAddr"},     {rco::kTypeClock, "PhClock"},
    {rco::kTypeInfoList, "PhInfoList"}, {rco::kTypeKvItem, "PhKvItem"},     {rco::kTypeSimpleButton, "PhButton"},
};

class FactoryTest : public ::testing::Test {
protected:
    Env env;
};

// Puts one widget of each table row on a single page, named "w0", "w1" and so on, and walks the
// same table again to check them. A new row in kTypes is therefore covered without further code.
TEST_F(FactoryTest, EveryTypeGetsItsClassAndTheCommonHead) {
    rco::Description d = WithTexts();
    std::vector<rco::Entry> widgets;
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        W w(kTypes[i].type, "w" + std::to_string(i));
        // The x position is the row's index, so a widget that was given another row's record shows
        // up as a wrong position.
        w.N("position", {double(i), 2, 3}).N("colour", {0.5, 0.25, 1, 0.75}).N("size", {40, 30, 0}).N("scale", {2, 3, 1});
        widgets.push_back(w.Take());
    }
    d.pages.push_back(pages::Page("all", std::move(widgets)));
    Plugin* p = env.Make(d, 0, nullptr, true);
    PageOpenByName(p, "all", 0, 0);
    ASSERT_NE(p->GetPageSceneByName("all"), nullptr);
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        SCOPED_TRACE(kTypes[i].className);
        const std::string name = "w" + std::to_string(i);
        PhWidget* w = p->FindWidgetByName(name.c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->GetTypeName(), kTypes[i].className);
        EXPECT_STREQ(w->Name().CStr(), name.c_str());
        // The widget keeps its container entry as user word; this is the link from a built widget
        // back to its record.
        EXPECT_EQ(w->m_userWord, pages::EntryNamed(p, name));
        EXPECT_FLOAT_EQ(w->Position().x, float(i));
        EXPECT_FLOAT_EQ(w->Position().z, 3.0f);
        // Colour is compared for the plain plane alone; the other head fields are compared for
        // every type.
        if (kTypes[i].type == rco::kTypePlane) {
            EXPECT_FLOAT_EQ(w->Colour().y, 0.25f);
        }
        EXPECT_FLOAT_EQ(w->Size().x, 40.0f);
        EXPECT_FLOAT_EQ(w->Scale().y, 3.0f);
        // The record's position is in place at once, with no position animation left running
        // towards it.
        EXPECT_FALSE(w->IsAnimating(PhAnimId::kPosition));
    }
    env.Frames(2);
}

TEST_F(FactoryTest, ClassDataTexturesAndTexts) {
    rco::Description d = WithTexts();
    W plain(rco::kTypeButton, "plain");
    W four(rco::kTypeTextBox, "four");
    // Goes to the record writer directly because the text is given by its index in the table,
    // whereas W::Ref takes the target's name.
    four.record.Ref("text", rco::ref::kText, 0);
    W empty(rco::kTypeTextBox, "empty");
    empty.record.Ref("text", rco::ref::kText, 1);
    W image(rco::kTypeButton, "image");
    image.Ref("image", rco::ref::kPicture, "red").Ref("texture", rco::ref::kPicture, "red");
    W shortText(rco::kTypeSimpleButton, "short");
    W progress(rco::kTypeProgress, "progress");
    progress.N("max", {80}).N("value", {20});
    W scroll(rco::kTypeScroll, "scroll");
    scroll.N("total", {300}).N("pageSize", {30});
    W menu(rco::kTypeMenuList, "menu");
    menu.N("rows", {2});
    menu.Child(W(rco::kTypeScroll, "menu_bar").Take()).Child(W(rco::kTypeScroll, "menu_bar2").Take());
    // The rows have no names and are only counted later: three of them against the "rows" field of
    // 2.
    for (int i = 0; i < 3; ++i) menu.Child(rco::RecordWriter(rco::kTypeMenuRow).Take(""));
    W framed(rco::kTypePlane, "framed");
    framed.N("frameMode", {2});
    W textured(rco::kTypePlane, "textured");
    textured.Ref("texture", rco::ref::kPicture, "red");
    std::vector<rco::Entry> widgets;
    // Take() moves the children out of a W, so each one is taken exactly once. The list order
    // becomes the entry order on the page.
    for (W* w : {&plain, &four, &empty, &image, &shortText, &progress, &scroll, &menu, &framed, &textured}) widgets.push_back(w->Take());
    // A column entry straight under a page is no widget.
    widgets.push_back(rco::RecordWriter(rco::kTypeKvColumn).Take("column"));
    d.pages.push_back(pages::Page("classes", std::move(widgets)));
    Plugin* p = env.Make(d, 0, nullptr, true);
    // Empties the message buffer, so that what is found after the open was said by the open.
    Env::Messages();
    PageOpenByName(p, "classes", 0, 0);
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: unknown widget type. (type=2053)."));
    EXPECT_EQ(p->FindWidgetByName("column"), nullptr);

    String16 text;
    // Encoding 1, 10 bytes: four characters; 2 bytes: an empty text.
    p->FindWidgetByName("four")->GetString(&text, 0);
    ASSERT_EQ(text.Length(), 4);
    EXPECT_EQ(text.Data()[3], u'd');
    p->FindWidgetByName("empty")->GetString(&text, 0);
    // The string still held the four characters of the check before, so a length of 0 shows that
    // the empty text was really written to it.
    EXPECT_EQ(text.Length(), 0);
    // One byte is no text at all: the element stays as it was.
    p->SetWidgetText(p->FindWidgetByName("four"), 0, [] {
        // Static, because the lambda returns a pointer to these bytes and they must outlive its
        // return.
        static uint8_t ref[8] = {0x01, 0x04, 0, 0, 2, 0, 0, 0};
        return ref;
    }());
    p->FindWidgetByName("four")->GetString(&text, 0);
    EXPECT_EQ(text.Length(), 4);

    // The same widget type gets a different draw object depending on its record: only the button
    // with an "image" reference draws through PhImageButtonDraw.
    EXPECT_EQ(dynamic_cast<PhImageButtonDraw*>(p->FindWidgetByName("plain")->DrawObject()), nullptr);
    EXPECT_NE(dynamic_cast<PhImageButtonDraw*>(p->FindWidgetByName("image")->DrawObject()), nullptr);
    EXPECT_NE(dynamic_cast<PhFramePlaneDraw*>(p->FindWidgetByName("framed")->DrawObject()), nullptr);
    SurfaceRef texture;
    p->FindWidgetByName("textured")->GetTexture(&texture, 0);
    EXPECT_TRUE(texture);

    // The static casts rely on the type-to-class table that EveryTypeGetsItsClassAndTheCommonHead
    // checks; they do no check of their own.
    EXPECT_FLOAT_EQ(static_cast<PhProgress*>(p->FindWidgetByName("progress"))->Maximum(), 80.0f);
    EXPECT_FLOAT_EQ(static_cast<PhScroll*>(p->FindWidgetByName("scroll"))->Total(), 300.0f);
    EXPECT_FLOAT_EQ(static_cast<PhScroll*>(p->FindWidgetByName("scroll"))->PageSize(), 30.0f);
    // The menu: its first scroll child only, three rows, two shown.
    auto* menuList = static_cast<PhList*>(p->FindWidgetByName("menu"));
    EXPECT_NE(p->FindWidgetByName("menu_bar"), nullptr);
    EXPECT_EQ(p->FindWidgetByName("menu_bar2"), nullptr);
    EXPECT_EQ(menuList->ItemCount(), 3);
    EXPECT_EQ(menuList->RowCount(), 2);
    env.Frames(2);
}

TEST_F(FactoryTest, RecordsThatDoNotLieWholeAreNotBuiltNorTheirChildren) {
    rco::Description d = WithTexts();
    W group(rco::kTypeGroup, "outer");
    group.Child(W(rco::kTypePlane, "inner").Take());
    std::vector<rco::Entry> widgets;
    widgets.push_back(W(rco::kTypePlane, "first").Take());
    widgets.push_back(group.Take());
    d.pages.push_back(pages::Page("cut", std::move(widgets)));
    rco::Written w = rcofix::Write(d);
    // Point the group's record at the last bytes of the image: its head runs past the end.
    const uint32_t outer = w.layout.entries.at("outer");
    // The data word is an offset from the entry's own start, hence the subtraction of outer. With
    // a file of 1000 bytes and the entry at 600 it becomes 1000 - 8 - 600 = 392, and 600 + 392 =
    // 992 leaves just 8 bytes for the record.
    rcofix::SetWord(w.file, outer + rco::entry::kData, static_cast<uint32_t>(w.file.size()) - 8 - outer);
    PluginLoadParam param;
    const std::string path = rcofix::Save("flash0:", "cut.rco", w.file);
    param.resourcePath.Assign(path.c_str());
    // Built by hand from the changed bytes, as Env::Make would write the description afresh.
    // Storing it in env.plugins lets Env destroy it ahead of the framework it points to.
    env.plugins.push_back(std::make_unique<Plugin>(env.framework.get(), param));
    Plugin* p = env.plugins.back().get();
    PageOpenByName(p, "cut", 0, 0);
    ASSERT_NE(p->GetPageSceneByName("cut"), nullptr);
    // One bad record does not spoil the page: the sibling before it is built, while the group is
    // dropped together with "inner", whose own record was left untouched.
    EXPECT_NE(p->FindWidgetByName("first"), nullptr);
    EXPECT_EQ(p->FindWidgetByName("outer"), nullptr);
    EXPECT_EQ(p->FindWidgetByName("inner"), nullptr);
    env.Frames(1);
}


TEST_F(FactoryTest, ModelsByNameAndAModelWidgetFromTheContainer) {
    rco::Description d;
    d.models.push_back({"m", 0, GmoWriter::SampleModel(), {}});
    d.pages.push_back(pages::Page("scene", {W(rco::kTypeModelWidget, "shape").Ref("model", rco::ref::kModel, "m").Take()}));
    Plugin* p = env.Make(d);
    GmoModel* model = p->GetModelByName("m");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(p->GetModelByName("m"), model);  // built once, kept on its entry
    ResourceEntry* entry = nullptr;
    // Fetches the entry itself, to show that looking up by entry and by name lead to the same
    // model object.
    ASSERT_EQ(ResourceContainer::FindModel(p->m_container, "m", &entry), 0);
    EXPECT_EQ(p->GetModel(entry), model);
    Env::Messages();
    EXPECT_EQ(p->GetModelByName("none"), nullptr);
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: model data 'none' not found."));

    PageOpenByName(p, "scene", 0, 0);
    auto* shape = static_cast<PhModel*>(p->FindWidgetByName("shape"));
    ASSERT_NE(shape, nullptr);
    // Must hold before the motion count is read through the pointer below.
    ASSERT_NE(shape->GetModel(), nullptr);
    // The sample moves: the widget plays a copy of the container's model, with its motions.
    EXPECT_NE(shape->GetModel(), model);
    EXPECT_EQ(shape->GetMotionCount(), model->motionCount);
    env.Frames(2);
}

}  // namespace
