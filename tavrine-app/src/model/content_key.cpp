#include "model/content_key.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "ui/on_threads.h"

namespace tavrine::app::model {
namespace {

// Bytes of a hunk past this many are hashed a stretch at a time by a few threads, and the stretches'
// own keys are what the file's key is fed. The stretches have one size whatever the threads, so equal
// lines always give equal keys.
constexpr size_t STRETCH_BYTES = size_t(1) << 20;
constexpr size_t STRETCHED_HUNK = size_t(4) << 20;

void write_in_stretches(SipHasher& h, std::string_view bytes) {
    const size_t count = (bytes.size() + STRETCH_BYTES - 1) / STRETCH_BYTES;
    std::vector<uint64_t> keys(count);
    const size_t threads = std::min(ui::machine_threads(), std::clamp<size_t>(count, 1, 8));
    ui::on_threads(threads, [&](size_t t) {
        for (size_t k = t; k < count; k += threads) {
            SipHasher stretch;
            stretch.write(bytes.substr(k * STRETCH_BYTES, STRETCH_BYTES));
            keys[k] = stretch.finish();
        }
    });
    h.write_u64(bytes.size());
    for (uint64_t key : keys) h.write_u64(key);
}

}  // namespace
void hash_endpoint(SipHasher& hasher, const target::Endpoint& endpoint) {
    hasher.write_u8(static_cast<uint8_t>(endpoint.kind));
    hasher.write_text(endpoint.id);
}

void hash_file_diff(SipHasher& h, const FileDiff& file) {
    h.write_optional(file.old_path);
    h.write_optional(file.new_path);
    h.write_u8(static_cast<uint8_t>(file.status));
    h.write_optional(file.old_mode);
    h.write_optional(file.new_mode);
    h.write_optional(file.old_id);
    h.write_optional(file.new_id);
    h.write_u8(file.similarity ? 1 : 0);
    h.write_u8(file.similarity.value_or(0));
    h.write_u64(file.hunks.size());
    for (const Hunk& hunk : file.hunks) {
        h.write_text(hunk.section);
        h.write_u64((uint64_t(hunk.old_start) << 32) | hunk.old_count);
        h.write_u64((uint64_t(hunk.new_start) << 32) | hunk.new_count);
        h.write_u64(hunk.lines.size());
        // The lines as stored, in two long writes: a file of a million short lines is hashed at the
        // hash's own pace, not at that of three small writes a line. The records give each line's kind,
        // numbers, mark and where its text ends, so the texts follow without lengths of their own.
        if (hunk.lines.record_bytes().size() + hunk.lines.text().size() >= STRETCHED_HUNK) {
            write_in_stretches(h, hunk.lines.record_bytes());
            write_in_stretches(h, hunk.lines.text());
            continue;
        }
        h.write(hunk.lines.record_bytes());
        h.write(hunk.lines.text());
    }
    h.write_u64((uint64_t(file.added) << 32) | file.removed);
    h.write_u8(static_cast<uint8_t>(file.binary | file.untracked << 1 | file.not_utf8 << 2 |
                                    file.too_large << 3 | file.lfs << 4));
    h.write_u8(file.old_size ? 1 : 0);
    h.write_u64(file.old_size.value_or(0));
    h.write_u8(file.new_size ? 1 : 0);
    h.write_u64(file.new_size.value_or(0));
    h.write_u8(file.modified_at ? 1 : 0);
    h.write_u64(file.modified_at ? static_cast<uint64_t>(file.modified_at->time_since_epoch().count()) : 0);
    h.write_u8(file.file_type ? 1 : 0);
    if (file.file_type) {
        h.write_text(file.file_type->label);
        h.write_u8(static_cast<uint8_t>(file.file_type->category));
    }
}

uint64_t scope_content_key(const target::Endpoint& from, const target::Endpoint& to, const FileDiff& file,
                           uint64_t tab_width) {
    SipHasher h;
    hash_endpoint(h, from);
    hash_endpoint(h, to);
    hash_file_diff(h, file);
    h.write_u64(tab_width);
    return h.finish();
}

uint64_t history_content_key(const target::Endpoint& from, const target::Endpoint& to, const FileDiff& file,
                             uint64_t tab_width) {
    SipHasher h;
    h.write("history");
    hash_endpoint(h, from);
    hash_endpoint(h, to);
    hash_file_diff(h, file);
    h.write_u64(tab_width);
    return h.finish();
}

uint64_t whole_content_key(uint64_t key) {
    SipHasher h;
    h.write_u64(key);
    h.write("full");
    return h.finish();
}

}  // namespace tavrine::app::model
