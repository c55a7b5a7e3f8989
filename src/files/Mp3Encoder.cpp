/*
 * Wraps a LAME encoder library that is opened with dlopen on the first InitStream and kept until
 * destruction. Each call looks up its own function by name, so a library lacking one symbol fails
 * only the calls that need it. InitStream must come first: it creates the stream that EncodeChunk,
 * DeinitStream and CloseStream use and fixes the chunk size. CloseStream releases the stream and
 * may be repeated; the destructor closes the stream before unloading the library.
 */
#include "files/Mp3Encoder.h"

#include <dlfcn.h>
#include <lame/lame.h>  // declarations only: the library itself is opened at run time

namespace velmoran {
namespace {

constexpr int kFramesPerChunk = 1152;  // one MPEG-1 layer III frame

template <typename Fn>
Fn Lookup(void* library, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(library, name));
}

}  // namespace

Mp3Encoder::~Mp3Encoder() {
    CloseStream();
    if (library_) ::dlclose(library_);
}

int Mp3Encoder::InitStream(int sampleRate, int kbps, int& valuesPerChunk, int& outputBytes) {
    // The handle is reused by later streams. RTLD_LOCAL keeps the library's symbols out of the
    // global namespace, so they are reached only through Lookup.
    if (!library_) library_ = ::dlopen(libraryName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) return kLibraryMissing;
    const auto init = Lookup<decltype(&lame_init)>(library_, "lame_init");
    const auto setRate = Lookup<decltype(&lame_set_in_samplerate)>(library_, "lame_set_in_samplerate");
    const auto setOutRate = Lookup<decltype(&lame_set_out_samplerate)>(library_, "lame_set_out_samplerate");
    const auto setChannels = Lookup<decltype(&lame_set_num_channels)>(library_, "lame_set_num_channels");
    const auto setMode = Lookup<decltype(&lame_set_mode)>(library_, "lame_set_mode");
    const auto setBitrate = Lookup<decltype(&lame_set_brate)>(library_, "lame_set_brate");
    const auto setTag = Lookup<decltype(&lame_set_bWriteVbrTag)>(library_, "lame_set_bWriteVbrTag");
    const auto initParams = Lookup<decltype(&lame_init_params)>(library_, "lame_init_params");
    if (!init || !setRate || !setOutRate || !setChannels || !setMode || !setBitrate || !setTag || !initParams)
        return kLibraryMissing;
    lame_global_flags* flags = init();
    if (!flags) return kSetupRefused;
    // The stream is stored before initParams so that a refusal below can release it through
    // CloseStream.
    stream_ = flags;
    setRate(flags, sampleRate);
    setOutRate(flags, sampleRate);
    setChannels(flags, 2);
    setMode(flags, STEREO);
    setBitrate(flags, kbps);
    setTag(flags, 0);  // constant bit rate: no header frame of our own
    if (initParams(flags) < 0) {
        CloseStream();
        return kSetupRefused;
    }
    // 2 × 1152 = 2304 values, which are the interleaved left and right samples of one frame.
    valuesPerChunk_ = 2 * kFramesPerChunk;
    valuesPerChunk = valuesPerChunk_;
    // Worked out: 1152 × 5 / 4 + 7200 = 1440 + 7200 = 8640 bytes.
    outputBytes = kFramesPerChunk * 5 / 4 + 7200;  // the encoder's own worst case per call
    return 0;
}

int Mp3Encoder::EncodeChunk(const std::int16_t* values, std::uint8_t* out, int outSize, int& produced) {
    produced = 0;
    const auto encode =
        Lookup<decltype(&lame_encode_buffer_interleaved)>(library_, "lame_encode_buffer_interleaved");
    if (!stream_ || !encode) return kEncodeFailed;
    const int bytes = encode(static_cast<lame_global_flags*>(stream_), const_cast<short*>(values),
                             valuesPerChunk_ / 2, out, outSize);
    if (bytes < 0) return kEncodeFailed;
    produced = bytes;
    return 0;
}

int Mp3Encoder::DeinitStream(std::uint8_t* out, int outSize, int& produced) {
    produced = 0;
    const auto flush = Lookup<decltype(&lame_encode_flush)>(library_, "lame_encode_flush");
    if (!stream_ || !flush) return kEncodeFailed;
    const int bytes = flush(static_cast<lame_global_flags*>(stream_), out, outSize);
    if (bytes < 0) return kEncodeFailed;
    produced = bytes;
    return 0;
}

void Mp3Encoder::CloseStream() {
    if (!stream_) return;
    if (const auto close = Lookup<decltype(&lame_close)>(library_, "lame_close"))
        close(static_cast<lame_global_flags*>(stream_));
    // Cleared even when lame_close is not found, so a repeated CloseStream or the destructor does
    // nothing more.
    stream_ = nullptr;
}

}  // namespace velmoran
