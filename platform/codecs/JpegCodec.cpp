#include "platform/codecs/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace k470::platform::codecs::jpeg {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return. The library is C, so
// an exception cannot cross it: jump back to the caller's frame instead.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void silentMessage(j_common_ptr) {}

// A destination growing a block we own, so that the block is freed on every path (the library's
// own memory destination hides its current block while coding).
struct GrowingDestination {
    jpeg_destination_mgr pub;
    uint8_t* data;
    size_t capacity;
    size_t used;
};

constexpr size_t kInitialCapacity = 64 * 1024;

void initDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<GrowingDestination*>(cinfo->dest);
    dest->data = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
    if (!dest->data) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    dest->capacity = kInitialCapacity;
    dest->pub.next_output_byte = dest->data;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<GrowingDestination*>(cinfo->dest);
    const size_t grown = dest->capacity * 2;
    auto* bigger = static_cast<uint8_t*>(std::realloc(dest->data, grown));
    if (!bigger) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    dest->data = bigger;
    // The library only calls this when the whole buffer is full.
    dest->pub.next_output_byte = bigger + dest->capacity;
    dest->pub.free_in_buffer = grown - dest->capacity;
    dest->capacity = grown;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<GrowingDestination*>(cinfo->dest);
    dest->used = dest->capacity - dest->pub.free_in_buffer;
}

// Everything the coder touches lives here, in memory, so nothing is lost to the jump.
struct CompressState {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    GrowingDestination dest;
    JSAMPROW row;
};

}  // namespace

bool Encode(int width, int height, int components, int quality, const RowSource& rows, std::vector<uint8_t>& out,
            std::string& error, int xDpi, int yDpi) {
    out.clear();
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        error = "The image is too large or empty for JPEG";
        return false;
    }
    if (components != 1 && components != 3) {
        error = "JPEG pages are grey or RGB";
        return false;
    }
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    auto* st = static_cast<CompressState*>(std::calloc(1, sizeof(CompressState)));
    if (!st) {
        error = "Out of memory for the JPEG";
        return false;
    }
    st->row = row.data();
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = errorExit;
    st->err.pub.output_message = silentMessage;
    volatile bool ok = false;
    if (setjmp(st->err.jump) == 0) {
        jpeg_create_compress(&st->cinfo);
        st->dest.pub.init_destination = initDestination;
        st->dest.pub.empty_output_buffer = emptyOutputBuffer;
        st->dest.pub.term_destination = termDestination;
        st->cinfo.dest = &st->dest.pub;
        st->cinfo.image_width = JDIMENSION(width);
        st->cinfo.image_height = JDIMENSION(height);
        st->cinfo.input_components = components;
        st->cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&st->cinfo);
        jpeg_set_quality(&st->cinfo, quality, TRUE);
        if (xDpi > 0 && yDpi > 0 && xDpi <= 65535 && yDpi <= 65535) {
            st->cinfo.density_unit = 1;  // dots per inch
            st->cinfo.X_density = UINT16(xDpi);
            st->cinfo.Y_density = UINT16(yDpi);
        }
        jpeg_start_compress(&st->cinfo, TRUE);
        while (st->cinfo.next_scanline < st->cinfo.image_height) {
            rows(int(st->cinfo.next_scanline), st->row);
            jpeg_write_scanlines(&st->cinfo, &st->row, 1);
        }
        jpeg_finish_compress(&st->cinfo);
        ok = true;
    } else {
        error = st->err.message;
    }
    jpeg_destroy_compress(&st->cinfo);
    if (ok) out.assign(st->dest.data, st->dest.data + st->dest.used);
    std::free(st->dest.data);
    std::free(st);
    return ok;
}

namespace {

struct DecompressState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

}  // namespace

std::optional<JpegInfo> ReadHeader(std::span<const uint8_t> bytes) {
    // A JPEG begins with its start-of-image marker and ends with end-of-image: a truncated file
    // would decode to a grey tail in the viewer.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[bytes.size() - 2] != 0xFF ||
        bytes[bytes.size() - 1] != 0xD9)
        return std::nullopt;
    auto* st = static_cast<DecompressState*>(std::calloc(1, sizeof(DecompressState)));
    if (!st) return std::nullopt;
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = errorExit;
    st->err.pub.output_message = silentMessage;
    JpegInfo info;
    volatile bool ok = false;
    if (setjmp(st->err.jump) == 0) {
        jpeg_create_decompress(&st->cinfo);
        jpeg_mem_src(&st->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        if (jpeg_read_header(&st->cinfo, TRUE) == JPEG_HEADER_OK) {
            info.width = int(st->cinfo.image_width);
            info.height = int(st->cinfo.image_height);
            info.components = st->cinfo.num_components;
            ok = true;
        }
    }
    jpeg_destroy_decompress(&st->cinfo);
    std::free(st);
    if (!ok) return std::nullopt;
    return info;
}

}  // namespace k470::platform::codecs::jpeg
