// The four settings pages: their hotspots filled from the general settings and
// written back to the settings file.
#include "menus/menu.h"

#include "core/catalogue.h"
#include "core/numbers.h"
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The settings pages and the general-settings keys their hotspots hold.
enum class PageValue { box, inverted_box, number, volume, driver };

struct PageKey {
    const char *page;
    int hotspot;
    const char *key;
    PageValue kind;
    int32_t minimum, maximum;  // the value is kept within these when read and when written
};

// Boxes keep 0, 1 and the -1 that some settings use for off. A frame rate of 0
// would make the frame period infinite; a full slider writes 256, as the
// settings have always been written.
const int32_t volume_top = 256;
const int32_t largest_screen = 16384;

// In the order the keys are written.
const PageKey page_keys[] = {
    {"config1", 0, "disable_demo", PageValue::inverted_box, -1, 1},
    {"config1", 1, "debug_mode", PageValue::box, -1, 1},
    {"config1", 2, "frames_per_second", PageValue::number, 1, 1000},
    {"config2", 2, "midi_on", PageValue::box, -1, 1},
    {"config2", 0, "wave_on", PageValue::box, -1, 1},
    {"config2", 1, "cd_on", PageValue::box, -1, 1},
    {"config2", 3, "wave_volume", PageValue::volume, 0, volume_top},
    {"config2", 5, "midi_volume", PageValue::volume, 0, volume_top},
    {"config2", 4, "cd_volume", PageValue::volume, 0, volume_top},
    {"config3", 0, "width", PageValue::number, 640, largest_screen},
    {"config3", 1, "height", PageValue::number, 480, largest_screen},
    {"config4", -1, "display", PageValue::driver, INT32_MIN, INT32_MAX},
};

}  // namespace

void Menu::load_config_page()
{
    for (const PageKey &k : page_keys) {
        if (!same(name, k.page))
            continue;
        int32_t value = cat_int("text", "general", k.key);
        if (k.kind == PageValue::driver) {
            display_choice_pending = value;  // the list chooses the row when drawn
            continue;
        }
        Hotspot *spot = hotspot(k.hotspot);
        if (!spot)
            continue;
        if (k.kind == PageValue::number) {
            spot->set_text(int_to_text(value));
            continue;
        }
        value = clamp_int32(value, k.minimum, k.maximum);
        int64_t w = static_cast<int64_t>(spot->x_b) - spot->x_a;
        if (k.kind == PageValue::volume)
            spot->specials.a = clamp_int32(value * w / 255, 0, saturate_int32(std::max<int64_t>(w, 0)));
        else
            spot->specials.a = k.kind == PageValue::inverted_box ? 1 - value : value;
    }
}

void Menu::save_config_page()
{
    char path[512];
    copy_text(path, cat_string("text", "general"), sizeof path);
    if (!path[0])
        return;
    for (const PageKey &k : page_keys) {
        if (!same(name, k.page))
            continue;
        int32_t value = 0;
        if (k.kind == PageValue::driver) {
            Hotspot *list = hotspot(driver_list_hotspot);
            // No chosen row (the page never drawn, or a setting none of the
            // rows has): the setting stays as it is.
            if (!list || list->specials.a < 0 || list->specials.a >= driver_row_count)
                continue;
            value = driver_row_codes[list->specials.a];
        } else if (Hotspot *spot = hotspot(k.hotspot)) {
            int64_t w = static_cast<int64_t>(spot->x_b) - spot->x_a;
            if (k.kind == PageValue::number)
                value = text_to_int(spot->text());
            else if (k.kind == PageValue::volume)
                value = w > 0 ? saturate_int32(static_cast<int64_t>(spot->specials.a) * volume_top / w) : 0;
            else
                value = k.kind == PageValue::inverted_box ? sub_saturated(1, spot->specials.a) : spot->specials.a;
            value = clamp_int32(value, k.minimum, k.maximum);
        } else {
            continue;
        }
        cat_file_write_int(path, k.key, value);
    }
}
