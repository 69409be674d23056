// What a loaded plug-in reaches of its container: textures of every picture format, cached by
// flag, texts in the current language, sounds handed to the voices past their channel headers,
// and its native function and interface tables.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PluginFixture.h"
#include "graphics/Swizzle.h"
#include "huxhost/media/Audio.h"
#include "huxhost/kernel/HostControl.h"
#include "hux/Image.h"
#include "hux/ResourceContainer.h"
#include "hux/Wave.h"
#include "support/BmpWriter.h"
#include "support/GifWriter.h"
#include "support/GimWriter.h"
#include "support/JpegWriter.h"
#include "support/LzrcEncoder.h"
#include "support/PngWriter.h"
#include "support/TiffWriter.h"
#include "tools/rcowriter/RcoWriter.h"

namespace pluginmgr {
namespace {

using Bytes = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

// A picture and the RGBA pixels it shows, row by row.
struct Picture {
    // Key under which the picture is written to the container and later asked for with
    // GetTextureByName.
    std::string name;
    // Format number stored in the picture's record: 0 to 4 for the five common file types built
    // below, 5 for the native pictures.
    uint16_t format;
    Bytes file;
    int width, height;
    // What Pixels() must return for the loaded texture, so the order is row by row from the top
    // left, width * height entries.
    std::vector<Rgba> pixels;
};

// Gives each position its own colour, so a swapped axis, channel or row shows up in the
// comparison. Colour(2, 1) is {87, 93, 40, 195}. For y = 3 the green value 273 wraps to 17 in the
// cast, which does no harm because the file and the expected pixels both take it from here.
Rgba Colour(int x, int y) {
    return {static_cast<uint8_t>(40 * x + 7), static_cast<uint8_t>(90 * y + 3), static_cast<uint8_t>(x * y * 20),
            static_cast<uint8_t>(255 - 30 * x)};
}

// Colour type 6 is RGBA, so alpha survives the file and the expected pixels are the colours
// unchanged. The formats without alpha below expect 255 instead.
Picture PngPicture() {
    Picture p{"png", 0, {}, 3, 2, {}};
    PngWriter::Png png;
    png.width = 3;
    png.height = 2;
    png.colourType = 6;
    for (int y = 0; y < 2; ++y) {
        std::vector<uint32_t> samples;
        for (int x = 0; x < 3; ++x) {
            const Rgba c = Colour(x, y);
            samples.insert(samples.end(), c.begin(), c.end());
            p.pixels.push_back(c);
        }
        png.rows.push_back(PngWriter::PackRow(8, samples));
    }
    p.file = PngWriter::Encode(png);
    return p;
}

// JPEG is lossy, so the source colours cannot serve as the expected pixels. They come from
// decoding the finished file with the support decoder, and the texture has to match that result
// exactly.
Picture JpegPicture() {
    JpegWriter::Jpeg jpeg;
    jpeg.width = 16;
    jpeg.height = 8;
    Picture p{"jpeg", 1, JpegWriter::Encode(jpeg), 16, 8, {}};
    int w, h;
    const Bytes rgba = JpegWriter::DecodeRgba(p.file, 1, &w, &h);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) p.pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]});
    return p;
}

Picture TiffPicture() {
    Picture p{"tiff", 2, {}, 3, 2, {}};
    TiffWriter::Tiff tiff;
    tiff.width = 3;
    tiff.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Rgba c = Colour(x, y);
            // Only red, green and blue go into the file; the alpha of Colour is dropped and the
            // loader is expected to fill in 255.
            tiff.pixels.insert(tiff.pixels.end(), c.begin(), c.begin() + 3);
            p.pixels.push_back({c[0], c[1], c[2], 255});
        }
    p.file = TiffWriter::Encode(tiff);
    return p;
}

// Shared by the GIF file and its expected pixels, so the two cannot drift apart.
const GifWriter::Colours kGifColours = {{{10, 20, 30}}, {{200, 100, 0}}, {{0, 255, 128}}, {{90, 90, 90}}};

Picture GifPicture() {
    Picture p{"gif", 3, {}, 3, 2, {}};
    GifWriter::Gif gif;
    gif.width = 3;
    gif.height = 2;
    gif.globalColours = kGifColours;
    GifWriter::Frame frame;
    frame.width = 3;
    frame.height = 2;
    // Palette indices, three to a row, that use each of the four colours at least once. The fifth
    // pixel has index 2 and so must show as {0, 255, 128, 255}.
    frame.pixels = {0, 1, 2, 3, 2, 1};
    gif.frames = {frame};
    for (uint8_t i : frame.pixels) p.pixels.push_back({kGifColours[i][0], kGifColours[i][1], kGifColours[i][2], 255});
    p.file = GifWriter::Encode(gif);
    return p;
}

Picture BmpPicture() {
    Picture p{"bmp", 4, {}, 3, 2, {}};
    BmpWriter::Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.bitsPerPixel = 24;
    std::vector<Bytes> rows;
    for (int y = 0; y < 2; ++y) {
        Bytes row;
        for (int x = 0; x < 3; ++x) {
            const Rgba c = Colour(x, y);
            // BMP stores 24-bit pixels as blue, green, red, while the expected pixels stay in RGBA
            // order.
            row.insert(row.end(), {c[2], c[1], c[0]});
            p.pixels.push_back({c[0], c[1], c[2], 255});
        }
        rows.push_back(row);
    }
    // The rows are handed over unpadded, 9 bytes for 3 pixels; the BMP format wants each row
    // filled up to a multiple of four, here 12.
    bmp.pixelData = BmpWriter::PackRows(24, 3, rows);
    p.file = BmpWriter::File(bmp);
    return p;
}

// A native picture of 4x4 RGBA pixels, packed as asked.
Picture NativePicture(const char* name, uint16_t packing, rco::RecordExtra* extra) {
    // Besides returning the picture, the function fills the caller's extra, which has to end up in
    // the description under the same name: without it the container would not say how the data is
    // packed.
    Picture p{name, 5, {}, 4, 4, {}};
    GimWriter::Block block;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgba c = Colour(x, y);
            block.pixels.insert(block.pixels.end(), c.begin(), c.end());
            p.pixels.push_back(c);
        }
    const Bytes gim = GimWriter::File({GimWriter::Chunk(3, {}, {GimWriter::Chunk(4, GimWriter::BlockBytes(block))})});
    extra->half = packing;
    // Size before packing, taken from gim and not from p.file. It is set for the unpacked variant
    // as well, where the two are equal.
    extra->unpackedSize = static_cast<uint32_t>(gim.size());
    // Packing 1 is zlib, 2 is LZRC, and any other value stores the bytes as they are.
    p.file = packing == 1 ? rco::PackZlib(gim) : packing == 2 ? lzrc::Compress(gim) : gim;
    return p;
}

// The texture's pixels as RGBA, through its palette when it is indexed.
std::vector<Rgba> Pixels(Surface* texture) {
    std::vector<Rgba> out;
    const auto* base = static_cast<const uint8_t*>(texture->Lock(0));
    const uint32_t pitch = texture->Pitch();
    const int32_t format = texture->Format();
    const Palette* palette = texture->GetPalette().Get();
    // A missing palette or an index past its end gives transparent black instead of a read out of
    // bounds. Colour never goes below alpha 165 for these sizes and the GIF colours have 255, so
    // such a pixel makes the comparison fail.
    auto entry = [&](uint32_t index) -> Rgba {
        if (palette == nullptr || index >= static_cast<uint32_t>(palette->Count())) return {0, 0, 0, 0};
        const auto* p = static_cast<const uint8_t*>(palette->Storage()) + 4 * index;
        return {p[0], p[1], p[2], p[3]};
    };
    for (uint32_t y = 0; y < static_cast<uint32_t>(texture->Height()); ++y)
        for (uint32_t x = 0; x < static_cast<uint32_t>(texture->Width()); ++x) {
            if (format == PixelFormat::k8888) {
                // Offset takes the column in bytes, hence 4 * x for four-byte pixels; the indexed
                // case below passes x itself, at one byte per pixel.
                const uint8_t* p = base + Swizzle::Offset(4 * x, y, pitch);
                out.push_back({p[0], p[1], p[2], p[3]});
            } else if (format == PixelFormat::kIndex8) {
                out.push_back(entry(base[Swizzle::Offset(x, y, pitch)]));
            } else {
                // The format is the same for the whole texture, so this happens at the first pixel
                // and the caller gets an empty list, which fails its comparison too.
                ADD_FAILURE() << "pixel format " << format;
                return out;
            }
        }
    texture->Unlock();
    return out;
}

class PluginResourceTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        m_pictures = {PngPicture(), JpegPicture(), TiffPicture(), GifPicture(), BmpPicture()};
        for (const Picture& p : m_pictures) m_description.pictures.push_back({p.name, p.format, p.file, {}});
        for (const char* name : {"gim", "gim-zlib", "gim-lzrc"}) {
            // Counts up from the five pictures already in the list: 0 for "gim", 1 for "gim-zlib",
            // 2 for "gim-lzrc". It must be read before the push_back below, and adding a picture
            // format above means changing the 5.
            const auto packing = static_cast<uint16_t>(m_pictures.size() - 5);
            m_pictures.push_back(NativePicture(name, packing, &m_description.extras[name]));
            m_description.pictures.push_back({name, 5, m_pictures.back().file, {}});
        }
        // Goes into the container but not into m_pictures, so the loops over expected pixels skip
        // it and a test can ask for it by name to see it refused.
        m_description.pictures.push_back({"tga", 9, {1, 2, 3, 4}, {}});
        // Opened on demand, a container keeps in memory what comes up to its event texts.
        m_description.AddEventText("native:/none");
    }

    // The parameters point straight at the bytes in m_written, a member so that they outlive this
    // call. The next load rewrites them, so a test that loads twice unloads the first plug-in
    // before it. The container is encoded here, which lets a test extend m_description up to this
    // call.
    Plugin* LoadImage(uint32_t flags) {
        std::string error;
        EXPECT_TRUE(rco::Write(m_description, &m_written, &error)) << error;
        PluginLoadParam param;
        param.name.Assign("resources");
        param.resourceImage = m_written.file.data();
        param.flags = flags;
        return LoadNow(param);
    }

    // The container as a file under flash0, loaded on demand.
    Plugin* LoadFile(uint32_t flags) {
        std::string error;
        EXPECT_TRUE(rco::Write(m_description, &m_written, &error)) << error;
        const auto folder = std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "tzo" / "resource";
        std::filesystem::create_directories(folder);
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete before the load starts. Opening it also truncates what an earlier load left
        // there.
        std::ofstream(folder / "resources.rco", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_written.file.data()), static_cast<std::streamsize>(m_written.file.size()));
        PluginLoadParam param;
        param.name.Assign("resources");
        param.resourcePath.Assign("flash0:/tzo/resource/resources.rco");
        param.flags = flags;
        return LoadNow(param);
    }

    std::vector<Picture> m_pictures;
    rco::Description m_description;
    rco::Written m_written;
};

TEST_F(PluginResourceTest, TexturesOfEveryPictureFormatHoldThePicturesPixels) {
    for (const bool fromFile : {false, true}) {
        Plugin* plugin = fromFile ? LoadFile(0) : LoadImage(0);
        ASSERT_NE(plugin, nullptr);
        ASSERT_NE(plugin->m_container, nullptr);
        for (const Picture& picture : m_pictures) {
            SCOPED_TRACE(picture.name + (fromFile ? " from the file" : " from the image"));
            // The reference is dropped at the end of each pass, so no texture is still held when
            // the plug-in is unloaded.
            SurfaceRef texture = plugin->GetTextureByName(picture.name.c_str());
            ASSERT_TRUE(texture);
            EXPECT_EQ(texture->Width(), picture.width);
            EXPECT_EQ(texture->Height(), picture.height);
            EXPECT_EQ(texture->Layout(), 2);
            EXPECT_EQ(Pixels(texture.Get()), picture.pixels);
        }
        EXPECT_FALSE(plugin->GetTextureByName("tga")) << "an unknown format";
        EXPECT_FALSE(plugin->GetTextureByName("absent"));
        ASSERT_TRUE(UnloadNow(plugin));
    }
}

TEST_F(PluginResourceTest, TexturesAreCachedOnlyWithFlagBit2AndReleasedAtUnload) {
    Plugin* plugin = LoadImage(0);
    ASSERT_NE(plugin, nullptr);
    SurfaceRef first = plugin->GetTextureByName("png");
    SurfaceRef second = plugin->GetTextureByName("png");
    EXPECT_NE(first.Get(), second.Get());
    // Without the flag each call builds its own surface and nothing else keeps it, so the only
    // reference is the one held here.
    EXPECT_EQ(first->m_refCount, 1);
    ASSERT_TRUE(UnloadNow(plugin));

    plugin = LoadImage(PluginLoadParam::kCacheTextures);
    ASSERT_NE(plugin, nullptr);
    // The assignments release the two surfaces of the first plug-in, which outlived its unload
    // because the references here still held them.
    first = plugin->GetTextureByName("png");
    second = plugin->GetTextureByName("png");
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first->m_refCount, 3) << "two here and the cache's";
    // Brings the count from 3 to 2, leaving first and the cache, so that the unload must take it
    // to exactly 1.
    second = nullptr;
    ASSERT_TRUE(UnloadNow(plugin));
    EXPECT_EQ(first->m_refCount, 1) << "the cache's reference went with the plug-in";
}

TEST_F(PluginResourceTest, DefaultFlagsBuildEveryTextureAtLoadAndCloseTheFile) {
    Plugin* plugin = LoadFile(PluginLoadParam::kDefaultFlags);
    ASSERT_NE(plugin, nullptr);
    ResourceEntry* entry;
    ASSERT_EQ(ResourceContainer::FindImage(plugin->m_container, "gim-lzrc", &entry), 0);
    // A plain pointer, which adds no reference; with a SurfaceRef the count checked below would be
    // 2 instead of 1.
    auto* cached = static_cast<Surface*>(*ResourceEntry::GetAttachedObject(entry));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->m_refCount, 1) << "only the cache holds it";
    SurfaceRef texture = plugin->GetTexture(entry);
    EXPECT_EQ(texture.Get(), cached);
    void* buffer = nullptr;
    int format;
    const void* data;
    uint32_t size;
    EXPECT_EQ(ResourceContainer::ReadImageData(plugin->m_container, entry, &buffer, &format, &data, &size), -119)
        << "the file is closed once the pictures are built";
    ASSERT_TRUE(UnloadNow(plugin));
    EXPECT_EQ(texture->m_refCount, 1);
}

TEST_F(PluginResourceTest, OnDemandTexturesFromManyThreadsShareOneCacheEntry) {
    Plugin* plugin = LoadFile(PluginLoadParam::kCacheTextures);
    ASSERT_NE(plugin, nullptr);
    constexpr int kThreads = 8;
    // Each thread writes only its own slot, and the main thread reads them after the join, so no
    // lock is needed.
    std::array<Surface*, kThreads> seen{};
    // Reference counts are the callers' to guard: each thread keeps what it got, counted inside
    // the call and never copied, until all are done.
    std::array<std::vector<SurfaceRef*>, kThreads> kept;
    std::atomic<int> failures{0};
    {
        // The inner scope joins the threads: jthread does so in its destructor, at the closing
        // brace. The checks after it therefore see finished results.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (const Picture& picture : m_pictures) {
                    // Held by pointer so that a growing vector moves pointers and never touches a
                    // reference count.
                    kept[t].push_back(new SurfaceRef(plugin->GetTextureByName(picture.name.c_str())));
                    if (!*kept[t].back()) ++failures;
                    if (picture.name == "gim-zlib") seen[t] = kept[t].back()->Get();
                }
            });
    }
    EXPECT_EQ(failures.load(), 0);
    for (Surface* s : seen) EXPECT_EQ(s, seen[0]);
    // One reference from each of the 8 threads and one from the cache, 9 in all. A texture built
    // twice in a race would show up as a different pointer above or a lower count here.
    EXPECT_EQ(seen[0]->m_refCount, kThreads + 1);
    // Runs on the main thread alone, one release after another, as the counts are not guarded.
    for (auto& refs : kept)
        for (SurfaceRef* ref : refs) delete ref;
    EXPECT_EQ(seen[0]->m_refCount, 1);
    ASSERT_TRUE(UnloadNow(plugin));
}

// A model file of one empty model: the file header, the root chunk and the model chunk.
Bytes EmptyModelFile() {
    // The file header is 16 bytes, the same length the "header only" entry of the test below cuts
    // off.
    Bytes file = {'O', 'M', 'G', '.', '0', '0', '.', '1', 'V', 'E', 'L', 0, 0, 0, 0, 0};
    // Writes a 16-byte chunk header as four little-endian words. The first holds the type in its
    // low half and 16 in its high half, so type 2 begins with the bytes 02 00 10 00.
    auto chunk = [&](uint16_t type, uint32_t size) {
        for (uint32_t word : {uint32_t{type} | 16u << 16, size, 16u, 0u})
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(word >> (8 * i)));
    };
    // The root's size of 32 covers its own header and the 16-byte model chunk nested in it, which
    // makes the whole file 48 bytes.
    chunk(2, 32);
    chunk(3, 16);
    return file;
}

// A model entry is bounded by its own size: one too small to hold a model file is refused,
// wherever the plug-in's data comes from, and never read as the model that follows it.
TEST_F(PluginResourceTest, ModelEntriesSmallerThanAModelFileAreRefused) {
    const Bytes model = EmptyModelFile();
    // The order matters: "empty" and "header only" stand before "good", so reading past their end
    // would run into a valid model, while "empty last" has no model after it.
    m_description.models = {{"empty", 0, {}, {}},
                            {"header only", 0, Bytes(model.begin(), model.begin() + 16), {}},
                            {"good", 0, model, {}},
                            {"empty last", 0, {}, {}}};
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from the file" : "from the image");
        Plugin* plugin = fromFile ? LoadFile(0) : LoadImage(0);
        ASSERT_NE(plugin, nullptr);
        EXPECT_NE(plugin->GetModelByName("good"), nullptr);
        for (const char* name : {"empty", "header only", "empty last"})
            EXPECT_EQ(plugin->GetModelByName(name), nullptr) << name;
        ASSERT_TRUE(UnloadNow(plugin));
    }
}

TEST_F(PluginResourceTest, StringsFollowTheLanguageOfThePlugins) {
    rco::Bytes hello, bonjour;
    ASSERT_TRUE(rco::Utf16FromUtf8("Hello", &hello) && rco::Utf16FromUtf8("Bonjour", &bonjour));
    m_description.texts = {{0, 1, {{"title", hello}, {"blank", std::nullopt}}},
                           {1, 1, {{"title", bonjour}, {"blank", std::nullopt}}}};
    Plugin* plugin = LoadImage(0);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(plugin->GetString("title"))), u"Hello");
    // Takes effect on the plug-in already loaded: the next lookup of the same name gives the other
    // text without a reload.
    qorHuxSetPluginsLanguage(1);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(plugin->GetString("title"))), u"Bonjour");
    // The two failures differ: a text that exists without content gives null, while an unknown
    // name gives a pointer to an empty string. Code that uses the result has to allow for null.
    EXPECT_EQ(plugin->GetString("blank"), nullptr);
    const auto* missing = static_cast<const char16_t*>(plugin->GetString("missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing[0], 0);
    ASSERT_TRUE(UnloadNow(plugin));
}

// A channel: a loud header, then silent blocks. Only the header could make a sound.
Bytes Channel(size_t blocks) {
    // The header is three blocks of 16 bytes filled with 0x77, with the first two bytes of each
    // block zeroed. Channel(100) is thus 48 + 1600 = 1648 bytes.
    Bytes channel(48, 0x77);
    for (size_t at = 0; at < 48; at += 16) channel[at] = channel[at + 1] = 0;
    channel.resize(48 + 16 * blocks, 0);
    return channel;
}

TEST_F(PluginResourceTest, SoundsReachTheVoicesPastTheirChannelHeaders) {
    // "stereo" brings a second channel, and "short" has 40 bytes, 8 fewer than the header that
    // playback skips.
    m_description.sounds = {{"mono", 1, Channel(100), {}}, {"stereo", 1, Channel(100), Channel(100)},
                            {"short", 1, Bytes(40, 0), {}}};
    // For sounds this field carries the number of channels; for the native pictures the same field
    // carries the packing.
    m_description.extras["mono"].half = 1;
    m_description.extras["stereo"].half = 2;
    m_description.extras["short"].half = 1;
    Plugin* plugin = LoadImage(0);
    ASSERT_NE(plugin, nullptr);
    // Counts the voices playing for one sound, recognised by its resource entry as owner. Return
    // codes are not enough here: with sound disabled PlaySoundByName gives 0 and still starts
    // nothing.
    auto voicesOf = [&](const char* name) {
        const ResourceEntry* owner = plugin->FindSound(name);
        int voices = 0;
        for (int v = 0; v < Framework::kVoiceCount; ++v)
            voices += TheFramework()->VoiceSlot(v).state == Framework::kVoicePlaying && TheFramework()->VoiceSlot(v).owner == owner;
        return voices;
    };

    // A sound entry has the plug-in itself attached, where a picture entry has its cached texture.
    EXPECT_EQ(*ResourceEntry::GetAttachedObject(plugin->FindSound("mono")), plugin);
    EXPECT_EQ(plugin->PlaySoundByName("short"), 2) << "a channel shorter than its header";
    EXPECT_EQ(voicesOf("short"), 0);
    plugin->m_soundEnabled = 0;
    EXPECT_EQ(plugin->PlaySoundByName("mono"), 0);
    EXPECT_EQ(voicesOf("mono"), 0);
    plugin->m_soundEnabled = 1;

    AudioControl::SetCapture(true);
    // The result is thrown away, so that the samples taken at the end begin with the sounds
    // started below.
    AudioControl::TakeCapture();
    plugin->PlaySoundByName("mono");
    EXPECT_EQ(voicesOf("mono"), 1);
    plugin->PlaySoundByName("stereo");
    EXPECT_EQ(voicesOf("stereo"), 2);
    // Asks the voices themselves instead of the framework's slots, since no frame runs during the
    // wait to bring the slots up to date. Only an answer of exactly 1 counts as playing.
    auto playing = [] {
        int voices = 0;
        for (int v = 0; v < Framework::kVoiceCount; ++v) voices += qorWaveIsPlaying(v) == 1;
        return voices;
    };
    // Gives up after 300 waits of 10 ms, about three seconds, and leaves the check below to report
    // voices still playing.
    for (int wait = 0; wait < 300 && playing() != 0; ++wait) qorHuxSleep(10);
    EXPECT_EQ(playing(), 0);
    qorHuxSleep(100);  // what the mixer queued last is heard too
    const std::vector<int16_t> heard = AudioControl::TakeCapture();
    AudioControl::SetCapture(false);
    // Guards the silence check that follows: an empty or short capture would also consist of zeros
    // only. At least 5600 samples must have been taken for that check to mean anything.
    EXPECT_GT(heard.size(), 2u * 100 * 28) << "the voices were heard out";
    // The blocks after the header are silent, so a single non-zero sample means that header bytes
    // were decoded as sound.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), static_cast<std::ptrdiff_t>(heard.size()))
        << "a channel header was played";
    TheFramework()->Update(1, 0);  // the voices that ended are free again
    plugin->PlaySoundByName("mono");
    EXPECT_EQ(voicesOf("mono"), 1);
    // Both counts are read straight after the call with no frame in between, so the stop has to
    // release the slots at once.
    plugin->StopAllSounds();
    EXPECT_EQ(voicesOf("mono") + voicesOf("stereo"), 0);
    ASSERT_TRUE(UnloadNow(plugin));
}

}  // namespace
}  // namespace pluginmgr
