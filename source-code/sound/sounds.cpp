/*
 * Plays, stops and caches sounds given by path or by catalogue name. play_sound turns a name into
 * a path, play_sound_file passes it to find_or_load_sound, and SoundClip::load picks the loader by
 * extension and sets the kind on which play, stop and release then switch. The clips belong to
 * sound_cache, so callers hold borrowed pointers that end when a slot is reused or free_all_sounds
 * runs. CD clips share one drive and one replay timer. A clip is released before it is deleted.
 */
#include "sound/sounds.h"

#include "codecs/mp3_track.h"
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "platform/memory_packfile.h"
#include "sound/cd_audio.h"

#include <allegro.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// While the first is 0, load() refuses mp3 and wav files; while the second is 0, it refuses mid
// files.
int32_t digital_sound_driver = 0, midi_sound_driver = 0;
// A cd_volume of -1 turns CD clips off: load, play, stop and release then leave the drive alone.
int32_t cd_volume = 0, mp3_buffer_size = 0, mp3_refill_time = 0;

// Filled from the front without gaps. The search in find_or_load_sound ends at the first null
// slot, so clearing a single slot in the middle would hide the clips behind it.
SoundClip *sound_cache[sound_cache_slots];
int32_t cd_current_track = 0;

namespace {

// The casts matter because tolower is undefined for negative char values, which bytes above 127
// can be.
bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // True only if both texts ended together: "ab" and "abc" leave the loop with a terminator
    // against 'c' and differ.
    return *a == *b;
}

// A copy of a path with this platform's separators; the caller's text stays.
void converted_path(const char *path, char *out, int size)
{
    // A null path becomes empty text, which find_or_load_sound turns away.
    copy_text(out, path ? path : "", size);
    for (char *c = out; *c; c++)
        if (*c == '\\')
            *c = '/';
}

// Returns a pointer into path itself, with the letter case kept. The last dot of the whole path
// counts, so "music.d/theme" gives "d/theme", which matches no loader.
const char *extension_of(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    return dot ? dot + 1 : "";
}

// The whole file in a new image; null when it cannot be read.
unsigned char *read_image(const char *path, int32_t &size)
{
    std::string on_disk = host_path(path);
    FILE *file = std::fopen(on_disk.c_str(), "rb");
    if (!file)
        return nullptr;
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // The size is handed on as an int32_t, so a longer file is refused, as is a failed ftell (-1).
    if (length < 0 || length > 0x7FFFFFFF) {
        std::fclose(file);
        return nullptr;
    }
    size = static_cast<int32_t>(length);
    // The extra byte keeps an empty file from asking for 0 bytes, for which malloc may return null
    // and look like lack of memory. The caller releases the image with std::free.
    unsigned char *image = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!image) {
        std::fclose(file);
        fatal_error(concat3("Not enough memory to load mp3 sound file (1)... ", int_to_text(size), " required\n"));
    }
    size_t got = std::fread(image, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    // After a short read the size is what really arrived, so the decoder is not given unread
    // bytes.
    size = static_cast<int32_t>(got);
    return image;
}

// Lets stop() remove the timer only if play() managed to install it.
bool cd_timer_installed = false;

// What the library's WAV reader would make of a file: it walks the chunks as
// that reader does. The data chunk's length becomes the size of the sample it
// allocates and reads; a length beyond the end of the file (a recording cut
// short, or a streamed file whose writer never came back to set it) is
// noted, so the sound is read as long as the file really is.
struct WaveCheck {
    long length_at = -1;  // where the data chunk's length field is, when too long
    int32_t length = 0;   // the bytes of whole frames the file holds from there
};

// A length_at still at -1 means there is nothing to correct, which also covers a file that cannot
// be opened or is no WAVE file; load() then uses the ordinary loader.
WaveCheck check_wave(const std::string &host)
{
    WaveCheck check;
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file)
        return check;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // Low byte first; -1 marks the end of the file. The separate initialisers fix the order of the
    // two reads.
    auto u16 = [&]() {
        int a = std::getc(file), b = std::getc(file);
        return a == EOF || b == EOF ? -1 : a | b << 8;
    };
    // Lengths from 0x80000000 up come out negative, so FF FF FF FF gives -1 and the data branch
    // treats it as too long.
    auto s32 = [&]() {
        int a = u16(), b = u16();
        return a < 0 || b < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(a));
    };
    char id[12];
    int channels = 1, bits = 8;
    if (std::fread(id, 1, 12, file) == 12 && std::memcmp(id, "RIFF", 4) == 0 && std::memcmp(id + 8, "WAVE", 4) == 0) {
        while (std::fread(id, 1, 4, file) == 4) {
            long length_at = std::ftell(file);
            int32_t length = s32();
            if (std::memcmp(id, "fmt ", 4) == 0) {
                int format = u16();
                channels = u16();
                // The three results dropped below are read just to move the file on to the bits
                // field.
                s32();
                s32();
                u16();
                bits = u16();
                if (format != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
                    break;  // the library reads no further
                // The six fields read above take 16 bytes; what is left of a longer fmt chunk is
                // skipped at the end of the loop.
                length -= 16;
            } else if (std::memcmp(id, "data", 4) == 0) {
                long left = size - std::ftell(file);
                if (length < 0 || length > left) {
                    // Cannot be 0, since the fmt check admits only 1 or 2 channels of 8 or 16 bits
                    // and the defaults give 1. With 16-bit stereo a frame is 4 bytes, so 1003
                    // remaining bytes are cut to 1000.
                    int frame = channels * bits / 8;
                    check.length_at = length_at;
                    check.length = static_cast<int32_t>(std::min<long>(left, INT32_MAX) / frame * frame);
                }
                break;  // the library reads the data and is done
            }
            if (length > 0)
                std::fseek(file, length, SEEK_CUR);
        }
    }
    std::fclose(file);
    return check;
}

// Reads a WAV file whose data chunk claims more than the file holds, with the
// length set to what is there.
SAMPLE *load_cut_wave(const std::string &host, const WaveCheck &check)
{
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file)
        return nullptr;
    // Room for all that precedes the length field, its 4 bytes and the whole frames: a field at 40
    // with 1000 bytes of samples makes 1044. Anything after that is dropped.
    std::vector<unsigned char> bytes(static_cast<size_t>(check.length_at) + 4 + static_cast<size_t>(check.length));
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size())
        return nullptr;
    // Writes the length low byte first, as WAV stores it: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; i++)
        bytes[static_cast<size_t>(check.length_at) + i] = static_cast<unsigned char>(static_cast<uint32_t>(check.length) >> (8 * i));
    // The packfile reads from memory and bytes, so both must outlive it; load_wav_pf leaves
    // closing it to this function.
    MemoryBytes memory{&bytes, 0};
    PACKFILE *packed = open_memory_packfile(memory);
    if (!packed)
        return nullptr;
    SAMPLE *sample = load_wav_pf(packed);
    pack_fclose(packed);
    return sample;
}

}  // namespace

// Runs on Allegro's timer every 2000 ms and starts the track again once it has ended, so a repeat
// can follow up to about two seconds of silence.
void cd_replay_tick()
{
    if (cdaudio_current_track() == 0)
        cdaudio_play_track(static_cast<unsigned>(cd_current_track));
}
// Allegro's partner to LOCK_FUNCTION: it marks where the handler's code ends and so has to follow
// it directly.
END_OF_FUNCTION(cd_replay_tick)

bool SoundClip::load()
{
    const char *extension = extension_of(path);
    // Only path is lowered, to match the cache key; file_path keeps its capital for opening the
    // file. "Music/theme.mp3" loops and is stored as "music/theme.mp3", but is read as
    // "Music/theme.mp3".
    if (path[0] >= 'A' && path[0] <= 'Z') {
        loop = 1;
        path[0] = static_cast<char>(path[0] - 'A' + 'a');
    }

    if (same_ignoring_case(extension, "mp3")) {
        if (digital_sound_driver == 0)
            return false;
        tracef("Loading mp3: %s\n", path);
        int32_t size = 0;
        mp3_image = read_image(file_path, size);
        if (!mp3_image)
            return false;
        mp3 = mp3_track_create(mp3_image, size);
        if (!mp3)
            fatal_error(concat3("Not enough memory to load mp3 sound file (2)... ", int_to_text(size), " required\n"));
        // Case decides here: "MP3" is decoded whole into a sample now, while "mp3" or "Mp3" is
        // streamed and needs its image for as long as the track lives.
        if (std::strcmp(extension, "MP3") == 0) {
            trace("Converting to wave\n");
            sample = mp3_track_to_sample(mp3);
            if (!sample)
                fatal_error(concat3("Not enough memory to convert mp3 sound file (3)... ", int_to_text(size),
                                    " *(about 30) required\n"));
            mp3_track_destroy(mp3);
            mp3 = nullptr;
            std::free(mp3_image);
            mp3_image = nullptr;
            // From here on the clip is an ordinary sample, so play, stop and release need no mp3
            // case for it.
            kind = sound_wave;
        } else {
            mp3_track_start_autopoll(mp3, mp3_refill_time);
            kind = sound_mp3_stream;
        }
        return true;
    }
    if (same_ignoring_case(extension, "wav")) {
        if (digital_sound_driver == 0)
            return false;
        std::string host = host_path(file_path);
        WaveCheck check = check_wave(host);
        if (check.length_at >= 0) {
            tracef("Sound %s is cut short: its %d bytes of samples are played\n", path, check.length);
            sample = load_cut_wave(host, check);
        } else {
            sample = load_sample(host.c_str());
        }
        kind = sound_wave;
        return sample != nullptr;
    }
    if (same_ignoring_case(extension, "mid")) {
        if (midi_sound_driver == 0)
            return false;
        midi = load_midi(host_path(file_path).c_str());
        kind = sound_midi;
        return midi != nullptr;
    }
    if (same_ignoring_case(extension, "cda")) {
        if (cd_volume == -1)
            return false;
        // The track number is the start of the file name: "cd/07.cda" gives 7. The file itself
        // must exist, because find_or_load_sound checks for it first, but its contents are not
        // read.
        const char *name = std::strrchr(path, '/');
        cd_track = std::atoi(name ? name + 1 : path);
        kind = sound_cd_track;
        cdaudio_open();
        cdaudio_set_volume(cd_volume, cd_volume);
        cd_current_track = cd_track;
        return true;
    }
    return true;
}

int SoundClip::play()
{
    switch (kind) {
    case sound_wave:
        // In Allegro's terms 128 is middle volume, 128 centre pan and 1000 the recorded speed. The
        // result is a voice number, whereas play_midi returns 0 on success.
        return sample ? play_sample(sample, 128, 128, 1000, loop) : 0;
    case sound_midi:
        return midi ? play_midi(midi, loop) : 0;
    case sound_cd_track:
        if (cd_volume == -1)
            return 0;
        if (cdaudio_is_audio_track(static_cast<unsigned>(cd_track)) != 0) {
            cdaudio_play_track(static_cast<unsigned>(cd_track));
            LOCK_FUNCTION(cd_replay_tick);
            // Allegro keeps one entry per handler, so playing again while the timer runs just sets
            // its interval anew.
            if (install_int(cd_replay_tick, 2000) != 0)
                trace("Error creating CD interrupt\n");
            else
                cd_timer_installed = true;
        }
        return 0;
    case sound_mp3_stream:
        if (!mp3)
            return 0;
        // A stream that was stopped gets its refills back before it plays again.
        if (!mp3->autopoll.load())
            mp3_track_start_autopoll(mp3, mp3_refill_time);
        return mp3_track_play(mp3, mp3_buffer_size, 128, 128, 1000, loop ? -1 : 0);
    default:
        return 0;
    }
}

void SoundClip::stop()
{
    switch (kind) {
    case sound_mp3_stream:
        if (mp3) {
            // The track stays loaded with its refills off; play() looks at autopoll and turns them
            // on again.
            mp3_track_stop_autopoll(mp3);
            mp3_track_stop(mp3);
        }
        break;
    case sound_wave:
        if (sample)
            stop_sample(sample);
        break;
    case sound_midi:
        if (midi)
            stop_midi();
        break;
    case sound_cd_track:
        if (cd_volume != -1) {
            cdaudio_stop();
            if (cd_timer_installed) {
                remove_int(cd_replay_tick);
                cd_timer_installed = false;
            }
        }
        break;
    default:
        break;
    }
}

void SoundClip::release()
{
    // Playback ends before the memory it reads from is freed.
    stop();
    switch (kind) {
    case sound_wave:
        if (sample)
            destroy_sample(sample);
        sample = nullptr;
        break;
    case sound_midi:
        if (midi)
            destroy_midi(midi);
        midi = nullptr;
        break;
    case sound_cd_track:
        if (cd_volume != -1)
            cdaudio_close();
        break;
    case sound_mp3_stream:
        if (mp3)
            mp3_track_destroy(mp3);
        mp3 = nullptr;
        break;
    default:
        break;
    }
    // The image goes only after the track that points into it.
    std::free(mp3_image);
    mp3_image = nullptr;
    // With the pointers null and no kind, a second release() frees nothing.
    kind = sound_kind_none;
}

SoundClip *find_or_load_sound(const char *given)
{
    char path[512];
    converted_path(given, path, sizeof path);
    tracef("Playing sound: %s\n", path);
    struct stat info;
    // The file is checked before the cache, so a cached sound whose file has gone is not returned.
    if (!path[0] || ::stat(host_path(path).c_str(), &info) != 0) {
        tracef("Sound \"%s\" doesn't exist\n", path);
        return nullptr;
    }
    // A pipe or a device would make the library's loaders wait or read for ever.
    if (!S_ISREG(info.st_mode)) {
        tracef("Sound \"%s\" is not a regular file\n", path);
        return nullptr;
    }
    // The first capital marks a looping sound and is stored lowered.
    char key[512];
    copy_text(key, path, sizeof key);
    if (key[0] >= 'A' && key[0] <= 'Z')
        key[0] = static_cast<char>(key[0] - 'A' + 'a');

    int slot = 0;
    // Doubles as the search for a free slot: it stops at the first null one, or at
    // sound_cache_slots when the cache is full.
    for (; slot < sound_cache_slots && sound_cache[slot]; slot++)
        if (same_ignoring_case(sound_cache[slot]->path, key))
            return sound_cache[slot];
    if (slot == sound_cache_slots) {
        // A full cache gives up a random clip, even one that is playing, and pointers to it held
        // elsewhere become invalid.
        slot = random_int(sound_cache_slots);
        sound_cache[slot]->release();
        delete sound_cache[slot];
    }
    SoundClip *clip = new SoundClip;
    copy_text(clip->path, path, sizeof clip->path);
    copy_text(clip->file_path, path, sizeof clip->file_path);
    sound_cache[slot] = clip;
    // The result is not needed: a clip that failed to load stays cached, so later requests find it
    // instead of trying the file again.
    clip->load();
    return clip;
}

int play_sound_file(const char *path)
{
    SoundClip *clip = find_or_load_sound(path);
    return clip ? clip->play() : 0;
}

void stop_sound_file(const char *given)
{
    // No name means stop everything; the clips stay loaded.
    if (!given || !given[0]) {
        for (SoundClip *clip : sound_cache)
            if (clip)
                clip->stop();
        return;
    }
    char path[512];
    converted_path(given, path, sizeof path);
    // Lowered as in find_or_load_sound, or a looping sound's key would differ in form. Nothing is
    // loaded here, and a sound that is not cached is ignored.
    if (path[0] >= 'A' && path[0] <= 'Z')
        path[0] = static_cast<char>(path[0] - 'A' + 'a');
    for (SoundClip *clip : sound_cache)
        if (clip && same_ignoring_case(clip->path, path)) {
            clip->stop();
            return;
        }
}

// An empty name names no sound (the chain of the "sound" key alone would name
// the sound catalogue itself).
SoundClip *get_sound(const char *name)
{
    if (!name || !name[0])
        return nullptr;
    return find_or_load_sound(cat_string("sound", name));
}

int play_sound(const char *name)
{
    if (!name || !name[0])
        return 0;
    return play_sound_file(cat_string("sound", name));
}

void stop_sound(const char *name)
{
    // Unlike stop_sound_file, an empty name stops nothing here.
    if (!name || !name[0])
        return;
    stop_sound_file(cat_string("sound", name));
}

void free_all_sounds()
{
    // The reference lets the assignment below clear the slot itself, leaving an empty cache that
    // can be filled again.
    for (SoundClip *&clip : sound_cache) {
        if (!clip)
            continue;
        clip->release();
        delete clip;
        clip = nullptr;
    }
}
