// Writes the page script of the scripted runner plug-in, assembled by the test assembler:
//   x = -190; y = 86;
//   move = function () {            // every 100 ms, eight steps to the bottom right
//     if (x < 190) { x = x + 47.5; y = y - 21.5;
//       resource.pagetable.page_main.root.children.box.setPos(x, y, 0); } }
//   pushed = function () { this.parent.children.back.setColor(0, 1, 0, 1); }   // onPush of "ok"
//   timer.setInterval(move, 100);
#include <cstdio>
#include <fstream>

#include "support/ZuptAssembler.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: script_plugin_image <out>\n");
        return 2;
    }
    ZuptAssembler z;
    for (const char* g : {"resource", "timer", "x", "y", "move", "pushed"}) z.DeclareGlobal(g);
    auto move = z.NewLabel(), pushed = z.NewLabel(), still = z.NewLabel();
    z.PUSH_GLOBAL("x").PUSH_INT(-190).ASSIGN().POP();
    z.PUSH_GLOBAL("y").PUSH_INT(86).ASSIGN().POP();
    z.PUSH_GLOBAL("move").NEW_FUNCTION(move, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("pushed").NEW_FUNCTION(pushed, 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("move").PUSH_INT(100).CALL_METHOD(2).POP();
    z.END();
    z.Bind(move);
    z.PUSH_GLOBAL("x").PUSH_INT(190).LT().JUMP_IF_FALSE(still);
    z.PUSH_GLOBAL("x").PUSH_GLOBAL("x").PUSH_FLOAT(47.5f).ADD().ASSIGN().POP();
    z.PUSH_GLOBAL("y").PUSH_GLOBAL("y").PUSH_FLOAT(21.5f).SUB().ASSIGN().POP();
    z.PUSH_GLOBAL("resource").GET_PROP("pagetable").GET_PROP("page_main").GET_PROP("root");
    z.GET_PROP("children").GET_PROP("box").GET_METHOD("setPos");
    z.PUSH_GLOBAL("x").PUSH_GLOBAL("y").PUSH_INT(0).CALL_METHOD(3).POP();
    z.Bind(still).PUSH_UNDEFINED().RETURN();
    z.Bind(pushed);
    z.PUSH_THIS().GET_PROP("parent").GET_PROP("children").GET_PROP("back").GET_METHOD("setColor");
    z.PUSH_INT(0).PUSH_INT(1).PUSH_INT(0).PUSH_INT(1).CALL_METHOD(4).POP();
    z.PUSH_UNDEFINED().RETURN();
    const std::vector<uint8_t> image = z.Build();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out ? 0 : 1;
}
