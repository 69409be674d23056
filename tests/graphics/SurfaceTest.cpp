/*
 * Checks surfaces from memory layout and pixel conversion up to texture binding and VRAM
 * residency, by comparing sizes, addresses, return codes and the register values traced from
 * finished command lists. The first group builds surfaces over VRAM, a pool or a caller's vector
 * and examines them directly. The residency group adds a display surface, because frames are
 * opened and closed through it, and binds textures between those two calls to see which ones end
 * up with a VRAM copy. Both groups work against one SurfaceModule and one VRAM heap, so surfaces
 * are released before the base fixture tears down.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "graphics/SurfaceLayout.h"
#include "graphics/Swizzle.h"
#include "hux/MemoryPool.h"
#include "graphics/SurfaceFixture.h"

using namespace SurfaceResult;

namespace {

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // The factor 7 is odd, so any 256 consecutive bytes are all different and a shifted or
    // misplaced row shows up in a comparison.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// A pool over a block of the main heap (inside the device window).
struct TestPool {
    explicit TestPool(uint32_t size, const char* name = "test")
        : area(qorHuxMemalign(64, size)), pool(area, size, name) {}
    ~TestPool() { qorHuxFree(area); }
    // Must stay declared before the pool: members are initialised in declaration order, and the
    // pool is constructed from this pointer.
    void* area;
    MemoryPool pool;
};

}  // namespace

class SurfaceTest : public SurfaceFixture {};

TEST_F(SurfaceTest, ScreenSurfaceLayoutAndVramCopy) {
    SurfaceRef s(new Surface(480, 272, 3, 1, true, 2, nullptr, 0));
    // 480 pixels round up to 512, and 512 x 4 bytes give 2,048. The 272 rows are not rounded:
    // 2,048 x 272 = 557,056 bytes per buffer.
    EXPECT_EQ(s->Pitch(), 2048u);
    EXPECT_EQ(s->BytesPerBuffer(), 557056u);
    EXPECT_EQ(s->Pow2Width(), 512);
    EXPECT_EQ(s->Pow2Height(), 512);
    // The scales are the used share of the power-of-two size: 480 / 512 = 0.9375 and 272 / 512 =
    // 0.53125.
    EXPECT_FLOAT_EQ(s->UScale(), 0.9375f);
    EXPECT_FLOAT_EQ(s->VScale(), 0.53125f);
    EXPECT_EQ(s->Cost(), 1114112u);
    EXPECT_EQ(s->GetResidency(), Residency::kVramOnly);
    ASSERT_NE(s->VramCopy(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->VramCopy()) % 8192, 0u);
    EXPECT_EQ(s->GetBuffer(1), static_cast<uint8_t*>(s->VramCopy()) + 557056);
    // Both buffers come out of the heap with no extra bytes charged, so the free count drops by
    // exactly the cost.
    EXPECT_EQ(GlobalVramHeap().FreeBytes(), kVramSize - 2 * 557056);
}

TEST_F(SurfaceTest, PoolSurfaceReplicatesItsEdgesOnSetPixels) {
    TestPool pool(256 * 1024);
    SurfaceRef s(new Surface(&pool.pool, 100, 50, 3, 1, false, 1));
    // One spare column is reserved because 100 is not a power of two: 101 x 4 = 404 bytes, rounded
    // up to a multiple of 16.
    EXPECT_EQ(s->Pitch(), 416u);
    // One spare row as well: 51 x 416 = 21,216 bytes, rounded up to a multiple of 64.
    EXPECT_EQ(s->BytesPerBuffer(), 21248u);
    EXPECT_EQ(s->GetResidency(), Residency::kIdle);
    ASSERT_NE(s->MainBuffer(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s->MainBuffer()) % 64, 0u);
    const auto pixels = Pattern(100 * 50 * 4);
    ASSERT_EQ(s->SetPixels(0, pixels.data(), 1, 0), kOk);
    EXPECT_TRUE(s->Dirty());
    const auto* b = static_cast<const uint32_t*>(s->GetBuffer(0));
    const uint32_t pitch = 416 / 4;
    // Column 100 is the spare one and has to repeat column 99 in each of the 50 rows.
    for (uint32_t y = 0; y < 50; ++y) EXPECT_EQ(b[y * pitch + 100], b[y * pitch + 99]);
    // The spare row is compared over the full pitch, so it must carry the repeated column and the
    // alignment bytes of row 49 too.
    EXPECT_EQ(std::memcmp(b + 50 * pitch, b + 49 * pitch, 416), 0);
    EXPECT_EQ(std::memcmp(b, pixels.data(), 400), 0);
}

TEST_F(SurfaceTest, SetPixelsConvertsBetweenLayouts) {
    // A swizzled texture of 4-bit pixels from tightly packed rows, then back out again.
    const int w = 13, h = 10;
    // 13 pixels of 4 bits need 6.5 bytes, so each row takes 7 and the high nibble of its last byte
    // belongs to no pixel.
    const uint32_t rowBytes = 7;
    // The swizzled pitch is 7 bytes rounded up to 16, and 10 rows fill two bands of 8.
    std::vector<uint8_t> swz(static_cast<size_t>(16) * 16);
    SurfaceRef s(new Surface(w, h, 4, 2, false, 1, swz.data(), 0));
    const auto pixels = Pattern(rowBytes * h);  // exactly the rows: nothing may read past them
    ASSERT_EQ(s->SetPixels(0, pixels.data(), 1, rowBytes), kOk);
    // Row 9 is the second row of the second band, so the byte lands at 1 x 128 + 1 x 16 + 3 = 147
    // and comes from source byte 66.
    EXPECT_EQ(swz[Swizzle::Offset(3, 9, 16)], pixels[9 * rowBytes + 3]);

    std::vector<uint8_t> lin(rowBytes * h);
    SurfaceRef out(new Surface(w, h, 4, 1, false, 1, lin.data(), rowBytes));
    ASSERT_EQ(out->CopyFrom(0, s, 0), kOk);
    // The spare nibbles count here too. Source byte 6 is 0x2D; repeating pixel 12 into column 13
    // would turn it into 0xDD, so edges must not be replicated in caller-owned memory.
    EXPECT_EQ(lin, pixels);
}

TEST_F(SurfaceTest, SetPixelsAndCopyFromErrors) {
    std::vector<uint8_t> buf(64 * 8);
    SurfaceRef s(new Surface(16, 8, 3, 1, false, 1, buf.data(), 0));
    EXPECT_EQ(s->SetPixels(1, buf.data(), 1, 0), kBadArgument);
    EXPECT_EQ(s->SetPixels(-1, buf.data(), 1, 0), kBadArgument);
    EXPECT_EQ(s->SetPixels(0, nullptr, 1, 0), kBadArgument);
    EXPECT_EQ(s->SetPixels(0, buf.data(), 3, 0), kUnsupported);  // no such layout
    // Construction accepts the unknown layout 7; the error appears only when pixels have to be
    // converted.
    SurfaceRef odd(new Surface(16, 8, 3, 7, false, 1, buf.data(), 0));
    EXPECT_EQ(odd->SetPixels(0, buf.data(), 1, 0), kUnsupported);

    std::vector<uint8_t> other(64 * 9);
    SurfaceRef taller(new Surface(16, 9, 3, 1, false, 1, other.data(), 0));
    EXPECT_EQ(s->CopyFrom(0, taller, 0), kUnsupported);
    // The heights still differ, yet the answer changes from kUnsupported to kBadArgument: the
    // buffer index is judged before the sizes.
    EXPECT_EQ(s->CopyFrom(0, taller, 1), kBadArgument);
    EXPECT_EQ(s->CopyFrom(0, SurfaceRef(), 0), kBadArgument);
    SurfaceRef empty(new Surface(nullptr, 16, 8, 3, 1, false, 1));  // a pool surface without pool
    // Size, format and layout match the destination, which leaves the missing storage as the only
    // reason to fail.
    EXPECT_EQ(s->CopyFrom(0, empty, 0), kNoStorage);
    EXPECT_EQ(empty->SetPixels(0, buf.data(), 1, 0), kNoStorage);
}

TEST_F(SurfaceTest, LockUnlockAndBufferIndices) {
    std::vector<uint8_t> buf(64 * 8 * 3);
    SurfaceRef s(new Surface(16, 8, 3, 1, false, 3, buf.data(), 0));
    EXPECT_EQ(s->Lock(3), nullptr);  // no such buffer: stays unlocked
    EXPECT_EQ(s->GetBuffer(-1), nullptr);
    // Each buffer is 64 x 8 = 512 bytes, so the third starts at byte 1,024.
    EXPECT_EQ(s->Lock(2), buf.data() + 2 * 512);
    EXPECT_EQ(s->Lock(0), nullptr);  // already locked
    s->Unlock();
    EXPECT_TRUE(s->Dirty());
    EXPECT_FALSE(s->Locked());
    s->Unlock();  // not locked: nothing
    EXPECT_EQ(s->Lock(0), buf.data());
    s->Unlock();

    EXPECT_EQ(s->SetBufferIndex(Surface::kDisplay, 3), kBadArgument);
    // The rejected index 3 must leave the old value in place.
    EXPECT_EQ(s->GetBufferIndex(Surface::kDisplay), 0);
    EXPECT_EQ(s->SetBufferIndex(Surface::kDraw, 2), kOk);
    EXPECT_EQ(s->SetBufferIndex(5, 1), kOk);  // another `which` changes nothing
    EXPECT_EQ(s->GetBufferIndex(Surface::kDraw), 2);
    // Flip advances both indices by one modulo the three buffers: display goes from 0 to 1, and
    // draw wraps from 2 to 0.
    s->Flip();
    EXPECT_EQ(s->GetBufferIndex(Surface::kDisplay), 1);
    EXPECT_EQ(s->GetBufferIndex(Surface::kDraw), 0);
    EXPECT_EQ(s->Activate(), kUnsupported);
}

TEST_F(SurfaceTest, BindTextureProgramsTheEngine) {
    TestPool pool(512 * 1024);
    SurfaceRef s(new Surface(&pool.pool, 100, 50, 5, 2, false, 2));
    std::vector<uint32_t> colours(256, 0xFF00FF00);
    PaletteRef palette(new Palette(&pool.pool, 3, 256));
    ASSERT_EQ(palette->Load(colours.data()), kOk);

    StartList();
    EXPECT_EQ(s->BindTexture(0.0f, 0.0f, 1.0f, 1.0f), kBadArgument);  // indexed without palette
    ASSERT_EQ(s->SetPalette(palette), kOk);
    // Texturing reads the buffer at the display index. Choosing 1 instead of the initial 0 lets
    // the address checks below tell the two buffers apart.
    ASSERT_EQ(s->SetBufferIndex(Surface::kDisplay, 1), kOk);
    ASSERT_EQ(s->BindTexture(0.5f, 0.25f, 2.0f, 1.0f), kOk);
    FinishList();

    const auto address = reinterpret_cast<uintptr_t>(s->GetBuffer(1));
    EXPECT_EQ(GeTrace::Register(0xC2), 1u);  // swizzled, no mipmaps
    EXPECT_EQ(GeTrace::Register(0xC3), 5u);
    EXPECT_EQ(GeTrace::Register(0xA0), address & 0xFFFFFF);
    // The low 24 address bits go in the register above; bits 24 to 27 are moved down to bits 16 to
    // 19 here, beside the pitch.
    EXPECT_EQ(GeTrace::Register(0xA8), ((address >> 8) & 0xF0000) | 112);  // pitch 112 bytes
    EXPECT_EQ(GeTrace::Register(0xB8), 7u | 6u << 8);                      // 128 x 64
    // Texture coordinates cover the power-of-two size, so offsets and scales shrink to the used
    // part: 100 / 128 x 0.5 = 0.390625.
    EXPECT_EQ(GeTrace::Register(0x4A), FloatArg(100.0f / 128 * 0.5f));
    EXPECT_EQ(GeTrace::Register(0x4B), FloatArg(50.0f / 64 * 0.25f));
    EXPECT_EQ(GeTrace::Register(0x48), FloatArg(100.0f / 128 * 2.0f));
    EXPECT_EQ(GeTrace::Register(0xC5), 3u | 0xFFu << 8);
    // The length counts units of 32 bytes: 1,024 / 32 = 32.
    EXPECT_EQ(GeTrace::Register(0xC4), 32u);  // 1,024 bytes of colour table
    EXPECT_EQ(GeTrace::Register(0xB0), reinterpret_cast<uintptr_t>(palette->Storage()) & 0xFFFFFF);
    EXPECT_EQ(SurfaceModule::Get().currentTexture, s.Get());
}

TEST(SurfaceFormat, GetGuFormatKeepsOnlyTheEngineFormats) {
    // 7 and 8 stand on either side of the upper limit; an unknown format maps to -1.
    const struct {
        int32_t format, expected;
    } cases[] = {{0, 0}, {3, 3}, {4, 4}, {7, 7}, {-1, -1}, {8, -1}, {100, -1}};
    for (const auto& c : cases) EXPECT_EQ(Surface::GetGuFormat(c.format), c.expected) << c.format;
}

TEST_F(SurfaceTest, RenderTargetAndDepthBuffers) {
    SurfaceRef target(new Surface(480, 272, 3, 1, true, 2, nullptr, 0));
    SurfaceRef depth(new Surface(480, 272, SurfaceFormat::kDepth, 1, true, 1, nullptr, 0));
    std::vector<uint8_t> buf(64 * 16);
    SurfaceRef texture(new Surface(16, 16, 3, 1, false, 1, buf.data(), 0));
    EXPECT_EQ(texture->BindRenderTarget(), kUnsupported);
    EXPECT_EQ(target->SetDepthSurface(texture), kWrongKind);

    StartList();
    // Rendering uses the draw index, where texturing uses the display index, so the expected
    // address below is that of buffer 1.
    ASSERT_EQ(target->SetBufferIndex(Surface::kDraw, 1), kOk);
    ASSERT_EQ(target->BindRenderTarget(), kOk);
    ASSERT_EQ(target->SetDepthSurface(depth), kOk);  // current target: bound at once
    FinishList();
    const uint32_t drawOffset = SurfacePlatform::VramOffset(target->GetBuffer(1));
    EXPECT_EQ(GeTrace::Register(0x9C), drawOffset & 0xFFFFFF);
    // The upper bits are masked off to leave the pitch, counted in pixels: 2,048 bytes / 4 = 512.
    EXPECT_EQ(GeTrace::Register(0x9D) & 0xFFFF, 512u);
    EXPECT_EQ(GeTrace::Register(0x9E), SurfacePlatform::VramOffset(depth->VramCopy()) & 0xFFFFFF);
    EXPECT_EQ(GeTrace::Register(0x9F) & 0xFFFF, 512u);
    EXPECT_EQ(target->DepthSurface().Get(), depth.Get());
    target->ResetDepthSurface();
    EXPECT_EQ(target->DepthSurface().Get(), nullptr);
}

TEST_F(SurfaceTest, DestroyedSurfacesLeaveNoCurrentPointers) {
    SurfaceModule& module = SurfaceModule::Get();
    {
        SurfaceRef display(new Surface(64, 64, 3, 1, true, 1, nullptr, 0));
        StartList();
        display->BindRenderTarget();
        FinishList();
        MakeDisplay(display.Get());
        // No EndFrame follows, so the marker is still linked when the surface is destroyed at the
        // end of the scope and its destruction has to unlink it.
        display->BeginFrame();
        EXPECT_TRUE(module.MarkerLinked());
    }
    EXPECT_EQ(module.currentDisplay, nullptr);
    EXPECT_EQ(module.currentRenderTarget, nullptr);
    EXPECT_FALSE(module.MarkerLinked());
}

TEST_F(SurfaceTest, FrameSlotsOnlyActOnTheDisplaySurface) {
    std::vector<uint8_t> buf(64 * 16);
    SurfaceRef plain(new Surface(16, 16, 3, 1, false, 1, buf.data(), 0));
    SurfaceRef other(new Surface(16, 16, 3, 1, true, 1, nullptr, 0));
    EXPECT_EQ(plain->BeginFrame(), kWrongKind);
    EXPECT_EQ(plain->EndFrame(), kWrongKind);
    // A renderable surface that is not the display accepts the call but links no marker; one that
    // cannot be rendered to is refused above.
    EXPECT_EQ(other->BeginFrame(), kOk);
    EXPECT_FALSE(SurfaceModule::Get().MarkerLinked());
}

// --- Residency ---------------------------------------------------------------------------

class ResidencyTest : public SurfaceFixture {
protected:
    void SetUp() override {
        SurfaceFixture::SetUp();
        // A display surface that holds no VRAM, so each test has the region to itself.
        m_displayBuffer.resize(256 * 16);
        // Renderable surfaces this narrow use a pitch of 256 bytes, so 16 rows need the 4,096
        // bytes reserved above.
        m_display = SurfaceRef(new Surface(16, 16, 3, 1, true, 1, m_displayBuffer.data(), 0));
        MakeDisplay(m_display.Get());
    }
    void TearDown() override {
        // Surfaces go before the base fixture's teardown, while the buffers they point into live
        // on as members.
        m_textures.clear();
        m_display = SurfaceRef();
        SurfaceFixture::TearDown();
    }

    // A linear 32-bit texture over a main-memory buffer of its own.
    Surface* Texture(int16_t width, int16_t height, bool renderable = false) {
        // The extra 8 KiB cover the wider pitch of renderable surfaces: 32 x 32 needs 8,192 bytes,
        // not 4,096. Growing the outer vector moves the inner ones but leaves their heap blocks in
        // place, so pointers held by earlier surfaces stay valid.
        m_buffers.emplace_back(static_cast<size_t>(8192) + width * height * 4);
        m_textures.emplace_back(
            new Surface(width, height, 3, 1, renderable, 1, m_buffers.back().data(), 0));
        // The pointer is borrowed: m_textures owns the surface, and clearing that vector ends it.
        return m_textures.back().Get();
    }

    // Runs one whole frame, binding the surfaces in the given order. A surface that is left out
    // loses its VRAM copy. A failed assertion returns from this helper only, with the list and the
    // frame still open.
    void Frame(std::initializer_list<Surface*> bound) {
        m_display->BeginFrame();
        StartList();
        for (Surface* s : bound) ASSERT_EQ(s->BindTexture(0, 0, 1, 1), kOk);
        FinishList();
        m_display->EndFrame();
    }

    SurfaceRef m_display;
    std::vector<uint8_t> m_displayBuffer;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::vector<SurfaceRef> m_textures;
};

TEST_F(ResidencyTest, BoundSurfacesStandBeforeTheMarkerByFallingCost) {
    Surface* small = Texture(16, 16);
    Surface* big = Texture(64, 64);
    Surface* equal = Texture(16, 16);
    m_display->BeginFrame();
    StartList();
    small->BindTexture(0, 0, 1, 1);
    big->BindTexture(0, 0, 1, 1);
    equal->BindTexture(0, 0, 1, 1);
    FinishList();
    const auto order = ListOrder();
    // Stops the test before the four indexed reads below if the list is too short.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], big);
    EXPECT_EQ(order[1], equal);  // equal cost: the one bound later stands first
    EXPECT_EQ(order[2], small);
    EXPECT_EQ(order[3], nullptr);  // the frame marker
    m_display->EndFrame();
    EXPECT_EQ(big->GetResidency(), Residency::kInUse);
    EXPECT_NE(big->VramCopy(), nullptr);
    EXPECT_EQ(std::memcmp(big->VramCopy(), big->MainBuffer(), big->BytesPerBuffer()), 0);

    // Not bound next frame: idle again, VRAM given back.
    Frame({small});
    EXPECT_EQ(big->GetResidency(), Residency::kIdle);
    EXPECT_EQ(big->VramCopy(), nullptr);
    EXPECT_EQ(small->GetResidency(), Residency::kInUse);
}

// The copy observer is a plain function pointer and cannot capture, so the cost per copy travels
// through this variable.
uint32_t s_copyCost = 0;
void AdvanceOnCopy(uint32_t) { HostControl::AdvanceClock(s_copyCost); }

TEST_F(ResidencyTest, CopyingStopsOnceTheBudgetIsOverrun) {
    // The budget is 4,000 clock units and has to be exceeded, not just reached. The larger surface
    // a is copied first; after 4,000 units b still gets its copy, after 4,001 it does not.
    for (uint32_t cost : {4000u, 4001u}) {
        SCOPED_TRACE(cost);
        Surface* a = Texture(64, 64);
        Surface* b = Texture(32, 32);
        s_copyCost = cost;
        SurfacePlatform::SetCopyObserver(&AdvanceOnCopy);
        Frame({a, b});
        EXPECT_NE(a->VramCopy(), nullptr);  // at least one copy always
        EXPECT_EQ(b->VramCopy() != nullptr, cost == 4000u);
        EXPECT_EQ(b->GetResidency(), Residency::kInUse);  // the walk still marks it
        // The observer is global; left installed, it would keep advancing the clock in later
        // tests.
        SurfacePlatform::SetCopyObserver(nullptr);
        // Gives the VRAM back so the second cost starts with the same conditions; a and b dangle
        // from here on.
        m_textures.clear();
    }
}

TEST_F(ResidencyTest, FragmentedVramEvictsTheCheaperCopiesAfterTheFailingOne) {
    const uintptr_t base = DeviceWindow::kVramBase;
    qorHuxSetVramRegion(base, 16 * 1024);
    Surface* a = Texture(32, 32);  // 4 KiB each
    Surface* b = Texture(32, 32);
    Surface* c = Texture(32, 32);
    Frame({a, b, c});  // order c, b, a: copies at 0, 4 and 8 KiB
    ASSERT_EQ(reinterpret_cast<uintptr_t>(c->VramCopy()), base);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(b->VramCopy()), base + 4096);
    Frame({a, c});  // b goes idle: free VRAM is 4 KiB at 4 KiB and 4 KiB at 12 KiB
    ASSERT_EQ(b->VramCopy(), nullptr);

    // 8 KiB at 8 KiB alignment: enough free bytes, no block that fits until a and c give way.
    Surface* target = Texture(32, 32, true);
    // 32 rows at the 256-byte pitch of a small renderable surface, twice the size of the plain
    // textures.
    ASSERT_EQ(target->BytesPerBuffer(), 8192u);
    // The target costs most and is served first. The two free 4 KiB pieces cannot hold it, so a
    // and c are evicted; it then takes the first 8 KiB and they share the other 8.
    Frame({target, a, c});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(target->VramCopy()), base);
    EXPECT_NE(a->VramCopy(), nullptr);  // copied again after the eviction
    EXPECT_NE(c->VramCopy(), nullptr);
    EXPECT_TRUE(SurfaceModule::Get().vramFreed);
    EXPECT_EQ(GlobalVramHeap().Check(), nullptr);
}

TEST_F(ResidencyTest, AnAllocationFailingAfterEvictionClearsTheFreedFlag) {
    SurfaceModule& module = SurfaceModule::Get();
    // 10 KiB starting 4 KiB into VRAM: 8 KiB at 8 KiB alignment never fits.
    qorHuxSetVramRegion(DeviceWindow::kVramBase + 4096, 10 * 1024);
    Surface* target = Texture(32, 32, true);
    Frame({target});
    EXPECT_EQ(target->VramCopy(), nullptr);
    EXPECT_EQ(target->GetResidency(), Residency::kInUse);
    EXPECT_FALSE(module.vramFreed);
    // At 256 bytes this one would easily fit, so its missing copy shows that the cleared flag
    // stops the attempt.
    Surface* small = Texture(8, 8);
    Frame({target, small});  // no copy is tried while the flag is clear
    EXPECT_EQ(small->VramCopy(), nullptr);
    ASSERT_EQ(target->BindTexture(0, 0, 1, 1), kOk);  // textured from main memory
}

TEST_F(ResidencyTest, AllocVramEvictsAndTheDmaOptionNeedsSixteenByteUnits) {
    Surface* t = Texture(32, 32);
    qorHuxSetSurfaceOption(0, 1);
    Frame({t});
    ASSERT_NE(t->VramCopy(), nullptr);
    const uintptr_t block = qorHuxAllocVram(64, 4096);
    EXPECT_NE(block, 0u);
    EXPECT_EQ(t->VramCopy(), nullptr);  // in use, but evicted for the caller
    qorHuxFreeVram(block, 4096);
    qorHuxFreeVram(0, 4096);
}

TEST_F(ResidencyTest, PoolDestructionDetachesItsSurfacesAndPalettes) {
    auto* area = qorHuxMemalign(64, 128 * 1024);
    // A bare pool instead of TestPool, so that it can be destroyed while the surface and the
    // palette are still alive.
    auto* pool = new MemoryPool(area, 128 * 1024, "detach");
    SurfaceRef s(new Surface(pool, 32, 32, 3, 1, false, 1));
    PaletteRef p(new Palette(pool, 3, 16));
    ASSERT_NE(s->MainBuffer(), nullptr);
    ASSERT_NE(p->Storage(), nullptr);
    // Gives the surface a VRAM copy as well, so that both of its storages have to be dropped with
    // the pool.
    Frame({s.Get()});
    ASSERT_NE(s->VramCopy(), nullptr);
    delete pool;
    EXPECT_EQ(s->MainBuffer(), nullptr);
    EXPECT_EQ(s->VramCopy(), nullptr);
    EXPECT_EQ(s->Pool(), nullptr);
    EXPECT_EQ(p->Storage(), nullptr);
    EXPECT_EQ(s->BindTexture(0, 0, 1, 1), kBadArgument);
    // The area serves merely as a non-null source and is freed after this call, leaving the lost
    // storage as the cause of the error.
    EXPECT_EQ(p->Load(area), kNoStorage);
    qorHuxFree(area);
}
