// The tags that MP3 files carry around and between their frames: ID3v2 (with
// its footer) in front, APEv2 and Lyrics3 before the closing ID3v1 tag, and any
// of them between the frames of files joined end to end.
#pragma once

#include <cstdint>

// Which tags a reader steps over where a frame could begin.
enum Mp3TagKinds {
    mp3_tags_none = 0,
    mp3_tags_id3v1 = 1,  // only "TAG" and its 128 bytes
    mp3_tags_all = 2,    // ID3v1, a well-formed ID3v2 header, an APEv2 header
};

// Bytes of the tag of the given kinds that begins at bytes; the tag may run past
// length. 0 when none begins there.
int64_t mp3_tag_size_at(const uint8_t *bytes, int64_t length, int kinds);

// Bytes of the APEv2 and Lyrics3 tags that end the length bytes at bytes, in
// whatever order they were written; 0 when the bytes end in neither. The ID3v1
// tag after them is the caller's to take off first.
int64_t mp3_trailing_tags_size(const uint8_t *bytes, int64_t length);
