/*
 * Builds a complete sound file in memory, header first and then sample by sample, and hands it to
 * write_file in one go.
 */
#include "support/wave.h"

#include "support/support.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace vektest {

void write_wave(const std::string &path, int sample_rate, double seconds, double frequency, double amplitude)
{
    uint32_t samples = static_cast<uint32_t>(sample_rate * seconds);
    std::string data;
    auto u16 = [&data](uint32_t v) { data += static_cast<char>(v & 0xFF), data += static_cast<char>((v >> 8) & 0xFF); };
    auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    data += "RIFF";
    // The 36 bytes are "WAVE" (4), the format chunk (24) and the data chunk's header (8); 100
    // samples give 236.
    u32(36 + samples * 2);
    data += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<uint32_t>(sample_rate));
    u32(static_cast<uint32_t>(sample_rate * 2));
    u16(2);
    u16(16);
    data += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; i++) {
        double t = static_cast<double>(i) / sample_rate;
        // Amplitudes up to 1 peak at 32767, which still fits a signed 16-bit sample.
        int v = static_cast<int>(std::lround(amplitude * 32767 * std::sin(2 * 3.14159265358979 * frequency * t)));
        u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    write_file(path, data);
}

}  // namespace vektest
