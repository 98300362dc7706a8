// What the model readers and writers share: texture names resolved once more by
// their bare file name, image paths written as the output file will find them,
// and a file writer that replaces its target only once the file is complete.
#pragma once

#include "objects/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// resolve_texture_file, and when that finds nothing, once more with the part of
// the name after its last "\" or "/"; when that fails too, the trace log gets
// "--> Completely failed on " and the name tried last. Static result, as
// resolve_texture_file's: copy it.
const char *resolve_texture_or_bare_name(const char *name, const char *model_path, bool probe);

struct CachedFile;

// The cached file of a model; a missing one ends the program with "Object
// file not found".
CachedFile *open_model_file(const char *path);
// A refusal of a reader: the file is closed and the message shown; the object
// keeps what was read.
void refuse_model_file(CachedFile *file, const char *message);

// The Quake formats' word for a read or seek outside the file: ends the program
// with "End of file unexpectedly reached".
[[noreturn]] void past_the_end();
// A reader over the whole file placed at offset; an offset outside the file
// is past_the_end.
ByteReader reader_at(const CachedFile *file, int64_t offset);

// The folder of the running program, up to and including its last "/".
std::string program_folder();

// An image path as a file written at output_path names it: relative to the
// output's folder when it lies below it, unchanged when absolute, else from the
// program's folder.
std::string image_path_for_output(const char *image_path, const std::string &output_path);

// Writes a model file under a temporary name beside its target and renames it
// over the target when finished, so a failed write never leaves a half file
// under the target's name. Opening failures end the program with "Error opening
// file for writing", write and close failures with "Error writing object file";
// either end removes the temporary files of every writer still open.
class ModelFileWriter {
public:
    explicit ModelFileWriter(const char *path);
    ~ModelFileWriter();  // a writer not finished removes its temporary file
    ModelFileWriter(const ModelFileWriter &) = delete;
    ModelFileWriter &operator=(const ModelFileWriter &) = delete;

    void bytes(const void *data, size_t size);
    void zeros(size_t count);
    void u8(uint8_t v) { bytes(&v, 1); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v);
    // A text into a fixed field of size bytes: cut to size - 1 and zero-filled.
    void field(const char *text, size_t size);
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Closes the file; then commit puts it in the target's place. finish does
    // both and returns 0. A file written with another (OBJ and its materials)
    // closes both before committing either.
    void close();
    void commit();
    int finish();

private:
    [[noreturn]] static void fail(const char *message);

    std::string target_, temporary_;
    FILE *file_ = nullptr;
    bool ok_ = true;
};
