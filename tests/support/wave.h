// Small sound files for tests: 16-bit PCM wave files of a sine tone.
#pragma once

#include <string>

namespace vektest {

// A mono 16-bit wave file of a sine tone; amplitude 0 writes silence.
void write_wave(const std::string &path, int sample_rate, double seconds, double frequency, double amplitude = 0.5);

}  // namespace vektest
