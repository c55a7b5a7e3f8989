#pragma once
// The low-latency driver on JACK: a client of a running JACK server (it never starts one).
// The buffer size is the server's period, the only rate is the server's, the samples are
// Float32LSB. Every process cycle is a buffer switch with direct processing on JACK's
// thread; the two halves alternate per cycle and the half just served is copied to the
// output ports. Nothing in the process cycle allocates or blocks.

#include <atomic>
#include <cstdint>
#include <vector>

#include "devices/AsioDriver.h"
#include "devices/JackLibrary.h"

namespace velmoran {

class JackAsioDriver final : public AsioDriver {
public:
    explicit JackAsioDriver(JackLibrary& jack);
    ~JackAsioDriver() override;

    bool init(void* sysHandle) override;
    std::string getDriverName() override { return "JACK"; }
    AsioError getChannels(long& inputs, long& outputs) override;
    AsioError getLatencies(long& input, long& output) override;
    AsioError getBufferSize(long& minimum, long& maximum, long& preferred, long& granularity) override;
    AsioError canSampleRate(double rate) override;
    AsioError setSampleRate(double rate) override;
    AsioError getChannelInfo(AsioChannelInfo& info) override;
    AsioError createBuffers(AsioBufferInfo* infos, long channels, long bufferSize, AsioCallbacks& callbacks) override;
    AsioError disposeBuffers() override;
    AsioError start() override;
    AsioError stop() override;
    AsioError outputReady() override { return kAsioOk; }
    AsioError controlPanel() override { return kAsioOk; }  // JACK has no panel of the driver's own

    // Timing of the process cycles since the buffers were created, for measurements.
    struct CycleStats {
        long long cycles = 0;          // cycles served with a buffer switch
        long long overruns = 0;        // cycles whose callback took longer than a period
        long long xruns = 0;           // the server's reports of late cycles
        double longestSeconds = 0.0;   // the longest callback
    };
    CycleStats Stats() const;
    // The name of output port `channel` ("client:out_1"), for connecting to it.
    std::string PortName(int channel) const;

private:
    static int Process(jack_nframes_t frames, void* self);
    static int BufferSizeChanged(jack_nframes_t frames, void* self);
    static int SampleRateChanged(jack_nframes_t rate, void* self);
    static int Xrun(void* self);
    static void ServerGone(void* self);
    void Serve(jack_nframes_t frames);
    void ReleasePorts();

    JackLibrary& jack_;
    jack_client_t* client_ = nullptr;
    std::atomic<long> bufferSize_{0};      // the server's period
    std::atomic<double> sampleRate_{0.0};  // the server's rate
    long createdSize_ = 0;                 // frames of each half
    std::atomic<AsioCallbacks*> callbacks_{nullptr};
    bool useTimeInfo_ = false;
    bool active_ = false;
    bool connected_ = false;

    struct Output {
        jack_port_t* port = nullptr;
        std::vector<float> halves[2];
    };
    std::vector<Output> outputs_;
    int half_ = 0;
    std::int64_t samplePosition_ = 0;

    std::atomic<bool> running_{false};
    std::atomic<bool> inCycle_{false};
    std::atomic<bool> serverGone_{false};
    std::atomic<long long> cycles_{0}, overruns_{0}, xruns_{0};
    std::atomic<std::int64_t> longestNanoseconds_{0};
};

}  // namespace velmoran
