/*
 * Provides the renderer's test kit: a bitmap font built at start-up from 3x5 ASCII art, PNG
 * reading and writing through libspng, golden-image comparison, and the GfxTest fixture. In
 * memory, frames stay in the renderer's byte order, which is blue, green, red for RGB888. Only the
 * PNG functions swap to and from the file's red-first order. The fixture keeps its clock, flush
 * counters and log in static members, because the renderer's hooks are plain function pointers:
 * captureless lambdas can fill them but cannot reach an instance through them.
 */
#include "gfx/testing/gfx_testing.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

// ---- Test font ---------------------------------------------------------------------------------

namespace {

// Shape of one test glyph. build_font adds each lowercase letter as a copy of its capital.
struct GlyphArt {
    char ch;
    const char* rows;  // 5 rows of 3 pixels, '#' set
};

const GlyphArt kArt[] = {
    {'A', ".#.#.#####.##.#"}, {'B', "##.#.###.#.###."}, {'C', ".###..#..#...##"}, {'D', "##.#.##.##.###."},
    {'E', "####..##.#..###"}, {'F', "####..##.#..#.."}, {'G', ".###..#.##.#.##"}, {'H', "#.##.#####.##.#"},
    {'I', "###.#..#..#.###"}, {'J', "..#..#..##.#.#."}, {'K', "#.##.###.#.##.#"}, {'L', "#..#..#..#..###"},
    {'M', "#.########.##.#"}, {'N', "##.#.##.##.##.#"}, {'O', ".#.#.##.##.#.#."}, {'P', "##.#.###.#..#.."},
    {'Q', ".#.#.##.###..##"}, {'R', "##.#.###.#.##.#"}, {'S', ".###...#...###."}, {'T', "###.#..#..#..#."},
    {'U', "#.##.##.##.####"}, {'V', "#.##.##.##.#.#."}, {'W', "#.##.########.#"}, {'X', "#.##.#.#.#.##.#"},
    {'Y', "#.##.#.#..#..#."}, {'Z', "###..#.#.#..###"}, {'0', "####.##.##.####"}, {'1', ".#.##..#..#.###"},
    {'2', "##...#.#.#..###"}, {'3', "##...#.#...###."}, {'4', "#.##.####..#..#"}, {'5', "####..##...###."},
    {'6', ".###..####.####"}, {'7', "###..#.#..#..#."}, {'8', "####.#####.####"}, {'9', "####.####..###."},
    {'.', ".............#."}, {',', "..........#.#.."}, {':', "....#.....#...."}, {'!', ".#..#..#.....#."},
    {'?', "##...#.#.....#."}, {'-', "......###......"}, {'+', "....#.###.#...."}, {'#', "#.#####.#####.#"},
    {'/', "..#..#.#.#..#.."}, {'(', "..#.#..#..#...#"}, {')', "#...#..#..#.#.."}, {'%', "#.#..#.#.#..#.#"},
    {'<', "..#.#.#...#...#"}, {'>', "#...#...#.#.#.."}, {'=', "...###...###..."},
};

// Backing storage for gfx_test_font: parallel lists of code points and glyphs, plus a packed 1-bit
// bitmap.
struct FontData {
    std::vector<uint32_t> code_points;
    std::vector<lv_font_glyph_dsc_t> glyphs;
    std::vector<uint8_t> bitmap;
};

FontData build_font() {
    // The map is ordered, so glyphs come out in ascending code point order, and a later entry for
    // the same code point replaces an earlier one.
    std::map<uint32_t, std::string> shapes;
    for(const GlyphArt& g : kArt) {
        shapes[static_cast<uint8_t>(g.ch)] = std::string(g.rows);
        if(g.ch >= 'A' && g.ch <= 'Z') shapes[static_cast<uint8_t>(g.ch - 'A' + 'a')] = std::string(g.rows);
    }
    FontData f;
    // Space has no art. It goes first, which keeps the list ascending because it is below every
    // art character, and it pushes no bitmap bytes.
    f.code_points.push_back(' ');
    f.glyphs.push_back({0, 4, 0, 0, 0, 0});
    for(const auto& [cp, art] : shapes) {
        // Byte offset of this glyph's two bitmap bytes: 0, 2, 4 and so on.
        auto index = static_cast<uint32_t>(f.bitmap.size());
        uint16_t bits = 0;
        // Packs the 15 pixels row by row, most significant bit first. The extra left shift pads
        // them to 16 bits, stored high byte first, so each glyph takes 2 bytes.
        for(size_t i = 0; i < 15; i++) bits = static_cast<uint16_t>((bits << 1) | (art[i] == '#' ? 1 : 0));
        bits = static_cast<uint16_t>(bits << 1);
        f.bitmap.push_back(static_cast<uint8_t>(bits >> 8));
        f.bitmap.push_back(static_cast<uint8_t>(bits));
        f.code_points.push_back(cp);
        f.glyphs.push_back({index, 4, 3, 5, 0, 0});
    }
    return f;
}

// Must stay above gfx_test_font. Both are initialised at start-up in declaration order, and the
// font takes pointers into these vectors.
const FontData g_font_data = build_font();

}  // namespace

// The entry count and the arrays come from g_font_data, so this font is filled by dynamic
// initialisation rather than at compile time.
const lv_font_t gfx_test_font = {
    "gfx_test_font",
    7,
    1,
    1,
    static_cast<uint32_t>(g_font_data.code_points.size()),
    g_font_data.code_points.data(),
    g_font_data.glyphs.data(),
    g_font_data.bitmap.data(),
};

// ---- PNG files ---------------------------------------------------------------------------------

bool gfx_png_write(const std::string& path, const uint8_t* buf, int32_t w, int32_t h, lv_color_format_t cf) {
    // L8 frames become grey PNGs, and any other format is treated as 3-byte pixels.
    bool grey = cf == LV_COLOR_FORMAT_L8;
    std::vector<uint8_t> rows(static_cast<size_t>(w * h * (grey ? 1 : 3)));
    for(int32_t i = 0; i < w * h; i++) {
        if(grey) {
            rows[static_cast<size_t>(i)] = buf[i];
        } else {
            // Reverses each pixel's blue, green, red bytes into the red-first order that the PNG
            // takes.
            rows[static_cast<size_t>(i * 3)] = buf[i * 3 + 2];
            rows[static_cast<size_t>(i * 3 + 1)] = buf[i * 3 + 1];
            rows[static_cast<size_t>(i * 3 + 2)] = buf[i * 3];
        }
    }
    // Returns false when the file cannot be created. An encoder error also returns false, after
    // the file is closed.
    FILE* file = fopen(path.c_str(), "wb");
    if(file == nullptr) return false;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(w);
    ihdr.height = static_cast<uint32_t>(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = grey ? SPNG_COLOR_TYPE_GRAYSCALE : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    // SPNG_ENCODE_FINALIZE writes the end of the PNG stream in this same call.
    int err = spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    spng_ctx_free(ctx);
    fclose(file);
    return err == 0;
}

bool gfx_png_read(const std::string& path, std::vector<uint8_t>* pixels, int32_t* w, int32_t* h,
                  lv_color_format_t* cf) {
    FILE* file = fopen(path.c_str(), "rb");
    if(file == nullptr) return false;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    spng_ihdr ihdr{};
    // Each later step runs only if every earlier step succeeded, and the context and file are
    // released either way.
    bool ok = spng_get_ihdr(ctx, &ihdr) == 0;
    bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    int fmt = grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8;
    size_t size = 0;
    ok = ok && spng_decoded_image_size(ctx, fmt, &size) == 0;
    std::vector<uint8_t> raw(size);
    ok = ok && spng_decode_image(ctx, raw.data(), raw.size(), fmt, 0) == 0;
    spng_ctx_free(ctx);
    fclose(file);
    // The out parameters are left untouched on any failure.
    if(!ok) return false;
    *w = static_cast<int32_t>(ihdr.width);
    *h = static_cast<int32_t>(ihdr.height);
    *cf = grey ? LV_COLOR_FORMAT_L8 : LV_COLOR_FORMAT_RGB888;
    pixels->assign(raw.begin(), raw.end());
    if(!grey) {
        // Converts from the file's red-first order back to the renderer's blue-first order.
        for(size_t i = 0; i + 2 < pixels->size(); i += 3) std::swap((*pixels)[i], (*pixels)[i + 2]);
    }
    return true;
}

::testing::AssertionResult gfx_golden_match(const std::string& dir, const std::string& name, const uint8_t* buf,
                                            int32_t w, int32_t h, lv_color_format_t cf) {
    std::string golden = dir + "/" + name + ".png";
    std::string actual = dir + "/" + name + ".actual.png";
    std::string diff_path = dir + "/" + name + ".diff.png";
    const char* update = getenv("ZEZ_UPDATE_GOLDEN");
    // Update mode makes the frame the golden image and removes stale actual and diff files from
    // earlier failures.
    if(update != nullptr && update[0] == '1') {
        if(!gfx_png_write(golden, buf, w, h, cf)) return ::testing::AssertionFailure() << "cannot write " << golden;
        remove(actual.c_str());
        remove(diff_path.c_str());
        return ::testing::AssertionSuccess();
    }
    std::vector<uint8_t> want;
    int32_t gw = 0;
    int32_t gh = 0;
    lv_color_format_t gcf = LV_COLOR_FORMAT_UNKNOWN;
    // When the golden image is missing, the actual frame is still written, so the first run of a
    // new test leaves a picture to inspect or promote.
    if(!gfx_png_read(golden, &want, &gw, &gh, &gcf)) {
        gfx_png_write(actual, buf, w, h, cf);
        return ::testing::AssertionFailure() << "no golden image " << golden << " (actual written to " << actual
                                             << "; ZEZ_UPDATE_GOLDEN=1 creates it)";
    }
    // A size or format mismatch fails without a pixel diff.
    if(gw != w || gh != h || gcf != cf) {
        gfx_png_write(actual, buf, w, h, cf);
        return ::testing::AssertionFailure() << "golden " << golden << " has another size or format";
    }
    // Bytes per pixel: 1 for L8 and 3 for RGB888.
    int32_t ps = cf == LV_COLOR_FORMAT_L8 ? 1 : 3;
    int32_t bad = 0;
    std::vector<uint8_t> diff(static_cast<size_t>(w * h * 3));
    for(int32_t i = 0; i < w * h; i++) {
        // A pixel matches only when all of its bytes are equal.
        bool same = std::equal(buf + i * ps, buf + (i + 1) * ps, want.begin() + i * ps);
        // A matching pixel shows the golden's first byte dimmed to a quarter, so 200 becomes 50.
        // For RGB888 that byte is blue.
        uint8_t g = want[static_cast<size_t>(i * ps)] / 4;
        diff[static_cast<size_t>(i * 3)] = same ? g : 0;
        diff[static_cast<size_t>(i * 3 + 1)] = same ? g : 0;
        // A differing pixel gets the bytes 0, 0, 255. In blue-first order the last byte is red, so
        // the pixel shows red in the PNG.
        diff[static_cast<size_t>(i * 3 + 2)] = same ? g : 255;
        if(!same) bad++;
    }
    // A match also removes leftover files from an earlier failing run.
    if(bad == 0) {
        remove(actual.c_str());
        remove(diff_path.c_str());
        return ::testing::AssertionSuccess();
    }
    gfx_png_write(actual, buf, w, h, cf);
    // The diff is always written as 3-byte colour, even for an L8 frame.
    gfx_png_write(diff_path, diff.data(), w, h, LV_COLOR_FORMAT_RGB888);
    return ::testing::AssertionFailure() << bad << " pixels differ from " << golden << "; see " << actual << " and "
                                         << diff_path;
}

// ---- Fixture -----------------------------------------------------------------------------------

uint32_t GfxTest::now_ms = 0;
int GfxTest::flush_count[2] = {0, 0};
std::string GfxTest::log;

void GfxTest::SetUp() {
    // Every test starts at tick 0 with no counted flushes and an empty log.
    now_ms = 0;
    flush_count[0] = 0;
    flush_count[1] = 0;
    log.clear();
    // The callback is registered before lv_init, so lines logged during initialisation are
    // collected too.
    lv_log_register_print_cb([](lv_log_level_t, const char* line) { log += line; });
    lv_init();
    lv_tick_set_cb([]() { return now_ms; });
    lv_font_set_default(&gfx_test_font);
    // 72 x 16 pixels at 3 bytes each. The back display's L8 pixels take 1 byte each.
    front_buf.assign(72 * 16 * 3, 0);
    back_buf.assign(160 * 80, 0);
    front = lv_display_create(72, 16);
    lv_display_set_color_format(front, LV_COLOR_FORMAT_RGB888);
    // Direct mode with one full-frame buffer keeps the whole picture in front_buf, which is what
    // the golden macros compare.
    lv_display_set_buffers(front, front_buf.data(), nullptr, static_cast<uint32_t>(front_buf.size()),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_flush_cb(front, [](lv_display_t* d, const lv_area_t*, uint8_t*) {
        flush_count[0]++;
        // Completing each flush at once means rendering never waits for a transfer.
        lv_display_flush_ready(d);
    });
    back = lv_display_create(160, 80);
    lv_display_set_color_format(back, LV_COLOR_FORMAT_L8);
    lv_display_set_buffers(back, back_buf.data(), nullptr, static_cast<uint32_t>(back_buf.size()),
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_flush_cb(back, [](lv_display_t* d, const lv_area_t*, uint8_t*) {
        flush_count[1]++;
        lv_display_flush_ready(d);
    });
    // Objects created on lv_screen_active go to the front display.
    lv_display_set_default(front);
}

void GfxTest::TearDown() {
    lv_deinit();
    // The hooks are cleared after lv_deinit, so no callback into this fixture outlives the test.
    lv_tick_set_cb(nullptr);
    lv_log_register_print_cb(nullptr);
}

void GfxTest::step(uint32_t ms) {
    for(uint32_t i = 0; i < ms; i++) {
        // The clock moves before the handler runs, so step(1) from tick 0 runs timers at tick 1.
        now_ms++;
        lv_timer_handler();
    }
}

void GfxTest::render() {
    for(lv_display_t* d : {front, back}) {
        lv_display_mark_dirty(d, false);
        lv_refr_now(d);
    }
}
