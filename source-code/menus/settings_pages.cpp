// The four settings pages: their hotspots filled from the general settings and
// written back to the settings file.
#include "menus/menu.h"

#include "core/catalogue.h"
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
    int32_t minimum;  // numbers typed below it are written as it
};

// In the order the keys are written.
const PageKey page_keys[] = {
    {"config1", 0, "disable_demo", PageValue::inverted_box, 0},
    {"config1", 1, "debug_mode", PageValue::box, 0},
    // A frame rate of 0 or less would make the frame period infinite.
    {"config1", 2, "frames_per_second", PageValue::number, 1},
    {"config2", 2, "midi_on", PageValue::box, 0},
    {"config2", 0, "wave_on", PageValue::box, 0},
    {"config2", 1, "cd_on", PageValue::box, 0},
    {"config2", 3, "wave_volume", PageValue::volume, 0},
    {"config2", 5, "midi_volume", PageValue::volume, 0},
    {"config2", 4, "cd_volume", PageValue::volume, 0},
    {"config3", 0, "width", PageValue::number, 640},
    {"config3", 1, "height", PageValue::number, 480},
    {"config4", -1, "display", PageValue::driver, 0},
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
        if (k.kind == PageValue::number)
            spot->set_text(int_to_text(value));
        else if (k.kind == PageValue::volume)
            spot->specials.a = static_cast<int32_t>(static_cast<int64_t>(value) * (spot->x_b - spot->x_a) / 255);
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
            int32_t w = spot->x_b - spot->x_a;
            // A full slider writes 256, as the settings have always been written.
            if (k.kind == PageValue::number)
                value = std::max(text_to_int(spot->text()), k.minimum);
            else if (k.kind == PageValue::volume)
                value = w > 0 ? static_cast<int32_t>(static_cast<int64_t>(spot->specials.a) * 256 / w) : 0;
            else
                value = k.kind == PageValue::inverted_box ? 1 - spot->specials.a : spot->specials.a;
        } else {
            continue;
        }
        cat_file_write_int(path, k.key, value);
    }
}
