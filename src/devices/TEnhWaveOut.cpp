/*
 * Plays queued sample buffers on an ALSA playback PCM through a writer thread, and reports them
 * back through DeviceNotifications. Open picks the PCM name from the device number, sets the
 * format and starts WriterLoop. Write copies a buffer into queue_ and hands the writer only its id
 * and a pointer, through pending_ under mutex_. StartRendering lets the writer make its own
 * buffers whenever pending_ is empty. The writer posts kWaveDone with each buffer's id, and
 * HandleMessage passes it to BufferFinished, which erases that buffer and raises OnDone. Stop and
 * Close coordinate with the writer through writing_, abandon_ and quit_.
 */
#include "devices/TEnhWaveOut.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace velmoran {
namespace {

// The device's own ring: short, so that the queue of buffers decides the latency.
constexpr unsigned kDeviceLatencyMicroseconds = 40000;
// Ten names at most, one for each of wvDevice0..wvDevice9; FromSystem stops collecting at this
// count.
constexpr std::size_t kMaxListedDevices = 10;

// Queued buffers are numbered from 1; the buffers the writer renders itself report 0.
constexpr std::uint64_t kRenderedBuffer = 0;
// All bits set, so it is nonzero and never equals a queued id, which counts up from 1; Stop
// therefore also waits while a rendering cycle runs.
constexpr std::uint64_t kWriterRendering = ~std::uint64_t{0};  // `writing_` while it holds one

// The program reports its own failures; ALSA's messages on stderr would only repeat them.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// pcm_ is kept as void* in the header; this turns it back into the ALSA handle.
snd_pcm_t* Pcm(void* pcm) { return static_cast<snd_pcm_t*>(pcm); }

// Little-endian formats, 8-bit unsigned and 24-bit packed in 3 bytes; any other width gives
// UNKNOWN, which makes Open fail.
snd_pcm_format_t FormatFor(int bits) {
    switch (bits) {
        case 8: return SND_PCM_FORMAT_U8;
        case 16: return SND_PCM_FORMAT_S16_LE;
        case 24: return SND_PCM_FORMAT_S24_3LE;
        case 32: return SND_PCM_FORMAT_S32_LE;
        default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

}  // namespace

// Example: 3 gives wvDevice3, while -2 or 10 give wvMapper; whether the device exists is checked
// only in Open.
TEWDev WaveDeviceFromSetting(int setting) {
    if (setting < -1 || setting > 9) return TEWDev::wvMapper;
    return static_cast<TEWDev>(setting);
}

WaveDevices WaveDevices::FromSystem() {
    snd_lib_error_set_handler(QuietAlsaErrors);
    WaveDevices devices;
    void** hints = nullptr;
    // A failed or empty hint lookup lists no devices, which leaves only the mapper.
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return devices;
    for (void** hint = hints; *hint && devices.names.size() < kMaxListedDevices; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* io = snd_device_name_get_hint(*hint, "IOID");  // none: both directions
        // Kept only when the entry has a name and is output-only or has no direction; std::free
        // below accepts null, so both strings are freed whether kept or not.
        if (name && (!io || std::string(io) == "Output")) devices.names.emplace_back(name);
        std::free(name);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return devices;
}

TEnhWaveOut::TEnhWaveOut(DeviceNotifications& notifications, WaveDevices devices)
    : notifications_(notifications), devices_(std::move(devices)) {}

TEnhWaveOut::~TEnhWaveOut() {
    Close();
    notifications_.Purge(*this);
}

bool TEnhWaveOut::Open() {
    if (open_) return true;
    snd_lib_error_set_handler(QuietAlsaErrors);
    // A negative number selects the mapper; an index past the listed devices fails before anything
    // is opened.
    const int index = static_cast<int>(device);
    if (index < 0) deviceName_ = devices_.mapper;
    else if (index < static_cast<int>(devices_.names.size())) deviceName_ = devices_.names[static_cast<std::size_t>(index)];
    else return false;  // no such device on this machine
    const snd_pcm_format_t format = FormatFor(SampleBits);
    if (format == SND_PCM_FORMAT_UNKNOWN || channels < 1 || samples < 1) return false;

    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, deviceName_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
    // Blocking interleaved playback, with ALSA's resampling allowed (the 1) and about 40 ms of
    // device buffering.
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                           static_cast<unsigned>(samples), 1, kDeviceLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    // Bytes per interleaved frame, for example 2 channels at 16 bits give 4; the writer divides
    // byte counts by this, so a trailing partial frame is not written.
    frameBytes_ = channels * SampleBits / 8;
    open_ = true;
    // Reset before the thread starts, because an earlier Close leaves quit_ set.
    quit_ = false;
    abandon_ = false;
    writer_ = std::thread([this] { WriterLoop(); });
    // OnOpen is raised only when this notification is handled, not here.
    notifications_.Post(*this, {device_messages::kWaveOpen, 0, 0});
    return true;
}

bool TEnhWaveOut::Write(const void* data, int bytes) {
    // Nothing is queued when closed or empty; the result then only says whether earlier buffers or
    // rendering still play.
    if (!open_ || bytes <= 0) return Playing();
    const auto* first = static_cast<const std::uint8_t*>(data);
    // queue_ is a std::list, so the copied data keeps its address while other buffers are added or
    // erased; the writer reads through that address.
    queue_.push_back({nextId_++, std::vector<std::uint8_t>(first, first + bytes)});
    {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(queue_.back().id, &queue_.back().data);
    }
    wake_.notify_all();
    return true;
}

void TEnhWaveOut::StartRendering(std::function<int(std::uint8_t* data, int bytes)> render, int bytes) {
    if (!open_ || rendering_ || !render || bytes <= 0) return;
    {
        std::lock_guard lock(mutex_);
        render_ = std::move(render);
        // rendered_ is sized once here; the writer clamps what render_ reports to this size.
        rendered_.assign(static_cast<std::size_t>(bytes), 0);
        rendering_ = true;
    }
    wake_.notify_all();
}

void TEnhWaveOut::Stop() {
    if (!Playing()) return;
    {
        std::unique_lock lock(mutex_);
        // abandon_ makes the writer give up its buffer between chunks and post no kWaveDone;
        // clearing pending_ keeps it from starting queued buffers.
        abandon_ = true;
        rendering_ = false;
        pending_.clear();
        // Waits until the writer lets go of its buffer (writing_ back to 0), so queued data and
        // render_ are no longer in use.
        wake_.wait(lock, [this] { return writing_ == 0; });
        abandon_ = false;
    }
    if (pcm_) {
        // drop discards what the device still holds; prepare makes the PCM ready to take data
        // again.
        snd_pcm_drop(Pcm(pcm_));
        snd_pcm_prepare(Pcm(pcm_));
    }
    // Every buffer still queued comes back as finished.
    for (const Buffer& buffer : queue_)
        notifications_.Post(*this, {device_messages::kWaveDone, 0, static_cast<std::int64_t>(buffer.id)});
}

void TEnhWaveOut::Close() {
    Stop();
    if (!open_) return;
    // Cleared before the writer quits, so the kWaveDone that Stop just posted for these buffers
    // finds no match in BufferFinished.
    queue_.clear();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // Joined before the PCM is closed, since the writer uses the handle.
    if (writer_.joinable()) writer_.join();
    const bool closed = snd_pcm_close(Pcm(pcm_)) == 0;
    pcm_ = nullptr;
    // open_ stays true only when snd_pcm_close fails.
    open_ = !closed;
    if (OnClose) OnClose();
}

void TEnhWaveOut::HandleMessage(const DeviceMessage& message) {
    switch (message.id) {
        case device_messages::kWaveOpen:
            if (OnOpen) OnOpen();
            break;
        case device_messages::kWaveDone:
            BufferFinished(static_cast<std::uint64_t>(message.lParam));
            break;
        default:
            break;
    }
}

void TEnhWaveOut::BufferFinished(std::uint64_t id) {
    // Id 0 marks a rendered buffer, which is not in queue_, so it only raises OnDone.
    if (id == kRenderedBuffer) {
        if (OnDone) OnDone();
        return;
    }
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->id != id) continue;
        queue_.erase(it);
        if (OnDone) OnDone();
        return;
    }
    // Not ours any more (returned by Stop and already freed): nothing to free or report.
}

void TEnhWaveOut::WriterLoop() {
    snd_pcm_t* pcm = Pcm(pcm_);
    snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
    snd_pcm_get_params(pcm, &bufferFrames, &periodFrames);
    // The period size sets how many frames each write takes; 256 when ALSA reports none.
    if (periodFrames == 0) periodFrames = 256;
    for (;;) {
        std::uint64_t id = 0;
        const std::vector<std::uint8_t>* data = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Woken by Write, StartRendering, Stop and Close; quit_ wins over any work left, and
            // queued buffers come before rendering.
            wake_.wait(lock, [this] { return quit_ || !pending_.empty() || rendering_; });
            if (quit_) return;
            if (!pending_.empty()) {
                id = pending_.front().first;
                data = pending_.front().second;
                pending_.pop_front();
                writing_ = id;
            } else {
                id = kRenderedBuffer;
                data = &rendered_;
                writing_ = kWriterRendering;
            }
        }
        // Stop waits while the writer holds a buffer, so the render function and the
        // buffer stay valid meanwhile.
        std::size_t bytes = data->size();
        // Example: with an 8192-byte buffer a return of 9000 gives 8192 and a return of -1 gives
        // 0.
        if (id == kRenderedBuffer)
            bytes = static_cast<std::size_t>(
                std::clamp(render_(rendered_.data(), static_cast<int>(rendered_.size())), 0, static_cast<int>(bytes)));
        const auto totalFrames = static_cast<snd_pcm_uframes_t>(bytes) / static_cast<unsigned>(frameBytes_);
        snd_pcm_uframes_t done = 0;
        bool failed = false;
        while (done < totalFrames && !abandon_) {
            const snd_pcm_uframes_t chunk = std::min(periodFrames, totalFrames - done);
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, data->data() + done * static_cast<unsigned>(frameBytes_), chunk);
            if (written >= 0) {
                done += static_cast<snd_pcm_uframes_t>(written);
            } else if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
                // The unwritten frames set the sleep below: 1024 frames left at 44100 Hz sleep
                // 1000000 × 1024 / 44100 ≈ 23219 µs.
                failed = true;
                break;
            }
        }
        // A device that stopped taking data still reports buffers finished, at the pace
        // they would have played, so that the program runs on.
        if (failed && samples > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(1000000ull * (totalFrames - done) /
                                                                  static_cast<unsigned>(samples)));
        bool abandoned = false;
        {
            std::lock_guard lock(mutex_);
            // writing_ is cleared and abandon_ read under one lock, so Stop's wait ends only after
            // this check; an abandoned buffer gets no kWaveDone from here.
            writing_ = 0;
            abandoned = abandon_;
        }
        wake_.notify_all();
        // Rendered buffers are posted with id 0.
        if (!abandoned) notifications_.Post(*this, {device_messages::kWaveDone, 0, static_cast<std::int64_t>(id)});
    }
}

}  // namespace velmoran
