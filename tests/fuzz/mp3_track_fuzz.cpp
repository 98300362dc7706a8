// fuzz-sources: codecs/mp3_track.cpp codecs/mp3_tags.cpp codecs/mpa_header.cpp codecs/mpa_decoder.cpp codecs/mpa_layer1.cpp codecs/mpa_layer2.cpp codecs/mpa_layer3.cpp codecs/mpa_layer3_tables.cpp codecs/mpa_synth.cpp codecs/mpa_tables.cpp
// fuzz-libs: allegro
// The MP3 track road on damaged files: the front and trailing tags, the search
// for the first frame, the frame count, the conversion to a sample and a
// playing track's refills to the end of the data. The first byte picks a
// prefix (none, an ID3v2 tag, junk) and a suffix (none, ID3v1, APEv2) around
// the rest, so that the tag readers see plausible layouts with damaged bodies.
#include "codecs/mp3_tags.h"
#include "codecs/mp3_track.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void append(std::vector<uint8_t> &to, const char *text, size_t n) { to.insert(to.end(), text, text + n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = install_allegro(SYSTEM_NONE, &errno, nullptr) == 0;
    if (!ready || size < 1)
        return 0;
    uint8_t options = data[0];
    std::vector<uint8_t> file;
    size_t body = size - 1;
    switch (options & 3) {
    case 1: {  // an ID3v2 tag whose size covers up to 255 bytes of the body
        size_t tag = body < data[1 % size] ? body : data[1 % size];
        const uint8_t header[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, static_cast<uint8_t>(tag >> 7), static_cast<uint8_t>(tag & 0x7F)};
        file.insert(file.end(), header, header + 10);
        break;
    }
    case 2:
        file.insert(file.end(), 37, 0xFF);  // sync bytes before everything
        break;
    default:
        break;
    }
    file.insert(file.end(), data + 1, data + size);
    switch ((options >> 2) & 3) {
    case 1:
        append(file, "TAG", 3);
        file.insert(file.end(), 125, 0);
        break;
    case 2: {  // an APEv2 footer whose size takes the last bytes of the body
        uint32_t tag = 32 + (body < 200 ? static_cast<uint32_t>(body) : 200u);
        append(file, "APETAGEX", 8);
        const uint8_t footer[24] = {0xD0, 0x07, 0, 0, static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), 0, 0};
        file.insert(file.end(), footer, footer + 24);
        break;
    }
    default:
        break;
    }

    if (file.empty())
        return 0;
    // An exact-size heap copy, so that any read past the end is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[file.size()]);
    std::memcpy(image.get(), file.data(), file.size());
    Mp3Track *t = mp3_track_create(image.get(), static_cast<int32_t>(file.size()));
    if (!t)
        return 0;
    mp3_track_get_file_size(t);
    mp3_track_get_length_ms(t);
    if (SAMPLE *sample = mp3_track_to_sample(t))
        destroy_sample(sample);
    if (mp3_track_reinit(t) == 0) {
        Mp3Input in = {t->data_start, t->data_start + t->data_length, 0, mp3_tags_all, 0};
        std::vector<uint8_t> out(static_cast<size_t>(t->out_bytes_per_frame));
        int32_t produced;
        for (int frames = 0; frames < 20000 && mp3_playback_decode_next(t, &in, out.data(), &produced) == 1; frames++) {
        }
    }
    mp3_track_destroy(t);
    return 0;
}
