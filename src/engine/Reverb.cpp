/*
 * Runs a channel's reverb over blocks of floats. Process cuts a block into chunks of at most
 * kChunk frames, and each chunk passes through a mono send, the parallel combs summed per side,
 * the series allpasses and the dry/wet mix. The SSE2 path runs the left and right filter k in the
 * two lanes of one register; without SSE2, each sample goes through TComb::Process and
 * TAllpass::Process. FilterLine holds each filter's delay buffer, guard values and position. The
 * setters store scaled values and Update pushes them into every comb.
 */
#include "engine/Reverb.h"

#include <algorithm>
#include <random>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmoran {
namespace {

namespace rv = effects::reverb;

// The filters have no default constructor, so the array is built by expanding one constructor call
// per length; extra adds the right side's stereo spread.
template <class Filter, std::size_t N>
std::array<Filter, N> MakeFilters(const std::array<std::int32_t, N>& lengths, std::int32_t extra) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Filter, N>{Filter(lengths[I] + extra)...};
    }(std::make_index_sequence<N>{});
}

#if defined(__SSE2__)

// Two floats of a block as doubles, and back.
inline __m128d LoadTwo(const float* p) noexcept {
    // Loads 64 bits (two floats) into the low half and widens them to two doubles.
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void StoreTwo(float* p, __m128d v) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}

// Each frame's input to the combs, (left * amount + right * amount) * gain, in both lanes.
// Two frames at a time: the lanes here are frames j and j + 1.
void MonoInputs(const float* left, const float* right, std::int32_t count, double amount, double gain,
                __m128d* mono) noexcept {
    const __m128d a = _mm_set1_pd(amount);
    const __m128d g = _mm_set1_pd(gain);
    std::int32_t j = 0;
    // sum holds frames j and j+1; each is copied into both lanes because the left and right combs
    // take the same input.
    for (; j + 1 < count; j += 2) {
        const __m128d sum = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(LoadTwo(left + j), a), _mm_mul_pd(LoadTwo(right + j), a)), g);
        mono[j] = _mm_unpacklo_pd(sum, sum);
        mono[j + 1] = _mm_unpackhi_pd(sum, sum);
    }
    if (j < count)
        mono[j] = _mm_set1_pd((static_cast<double>(left[j]) * amount + static_cast<double>(right[j]) * amount) * gain);
}

// left = left * (1 - amount) + (accL * wet1 + accR * wet2 + left * amount), and so for the
// right with the sums swapped; `sums` holds (accL, accR) of each frame.
void MixOutputs(float* left, float* right, std::int32_t count, double amount, double wet1, double wet2,
                const __m128d* sums) noexcept {
    const __m128d a = _mm_set1_pd(amount);
    const __m128d dry = _mm_set1_pd(1.0 - amount);
    const __m128d w1 = _mm_set1_pd(wet1);
    const __m128d w2 = _mm_set1_pd(wet2);
    std::int32_t j = 0;
    for (; j + 1 < count; j += 2) {
        // Regroups the (accL, accR) pairs of frames j and j+1 into one register per side.
        const __m128d accL = _mm_unpacklo_pd(sums[j], sums[j + 1]);
        const __m128d accR = _mm_unpackhi_pd(sums[j], sums[j + 1]);
        const __m128d inL = LoadTwo(left + j);
        const __m128d inR = LoadTwo(right + j);
        // The terms are added in the same order as in the fallback ProcessChunk, so the two paths
        // combine the filter sums alike.
        const __m128d reverbL = _mm_add_pd(_mm_add_pd(_mm_mul_pd(accL, w1), _mm_mul_pd(accR, w2)), _mm_mul_pd(inL, a));
        const __m128d reverbR = _mm_add_pd(_mm_add_pd(_mm_mul_pd(accR, w1), _mm_mul_pd(accL, w2)), _mm_mul_pd(inR, a));
        StoreTwo(left + j, _mm_add_pd(_mm_mul_pd(inL, dry), reverbL));
        StoreTwo(right + j, _mm_add_pd(_mm_mul_pd(inR, dry), reverbR));
    }
    if (j < count) {
        const double accL = _mm_cvtsd_f64(sums[j]);
        const double accR = _mm_cvtsd_f64(_mm_unpackhi_pd(sums[j], sums[j]));
        const double inL = left[j];
        const double inR = right[j];
        left[j] = static_cast<float>(inL * (1.0 - amount) + (accL * wet1 + accR * wet2 + inL * amount));
        right[j] = static_cast<float>(inR * (1.0 - amount) + (accR * wet1 + accL * wet2 + inR * amount));
    }
}

#endif

// Calls f.operator()<k>() for k = 0..N-1 in order. A compile-time filter index lets the
// compiler keep every filter's state and pointers in registers.
template <int N, class F>
inline void ForEachFilter(F&& f) {
    [&]<int... k>(std::integer_sequence<int, k...>) { (f.template operator()<k>(), ...); }(
        std::make_integer_sequence<int, N>{});
}

}  // namespace

// Slots 0..capacity-1 are the delay buffer and start at zero; slots capacity..2*capacity-1 hold
// the guard, so the guard of slot i sits capacity slots after it.
FilterLine::FilterLine(std::int32_t capacity, std::int32_t length)
    : slots_(2 * static_cast<std::size_t>(capacity), 0.0), length_(std::clamp(length, 1, capacity)) {
    // Seeding with the clamped length gives lines of equal length the same guard pattern, and the
    // same pattern on every construction.
    std::mt19937 draw(static_cast<std::uint32_t>(length_));
    for (std::int32_t i = 0; i < capacity; ++i)
        slots_[static_cast<std::size_t>(capacity + i)] = (draw() >> 31) == 0 ? rv::kDenormalGuard : -rv::kDenormalGuard;
}

double* FilterLine::Reach(std::int32_t count) noexcept {
    cleared_.Reach(slots_.data(), index_, count);
    return slots_.data() + index_;
}

void FilterLine::Advance(std::int32_t count) noexcept {
    // The position wraps only on reaching the length exactly, because no caller advances past
    // Left(): with length 7, position 5 and count 2, it lands on 7 and wraps to 0.
    index_ += count;
    if (index_ >= length_) index_ = 0;
}

TComb::TComb(std::int32_t bufferSize) : line_(kCapacity, bufferSize) {}

void TComb::SetFeedback(double value) noexcept { feedback_ = value; }

void TComb::SetDamp(double value) noexcept {
    damp1_ = value;
    damp2_ = 1.0 - value;
}

void TComb::Mute() noexcept { line_.Mute(); }

// The slot read holds the value written one full length of samples earlier, so the comb delays by
// its length.
double TComb::Process(double input) noexcept {
    double* const slot = line_.Reach(1);
    const double output = *slot;
    // One-pole low-pass on the delayed output: with damping 0.1, damp2 is 0.9, so the store keeps
    // 90 % of the new output and 10 % of its previous value.
    filterStore_ = output * damp2_ + filterStore_ * damp1_;
    *slot = filterStore_ * feedback_ + input + slot[kCapacity];
    line_.Advance(1);
    return output;
}

TAllpass::TAllpass(std::int32_t bufferSize) : line_(kCapacity, bufferSize) {}

void TAllpass::SetFeedback(double value) noexcept { feedback_ = value; }

void TAllpass::Mute() noexcept { line_.Mute(); }

double TAllpass::Process(double input) noexcept {
    double* const slot = line_.Reach(1);
    const double delayed = *slot;
    // Written as 0.0 - input to match the SSE2 path, which subtracts from a zero register: for an
    // input of +0.0 it gives +0.0, where -input would give -0.0.
    const double output = (0.0 - input) + delayed;
    *slot = delayed * feedback_ + input + slot[kCapacity];
    line_.Advance(1);
    return output;
}

TReverb::TReverb()
    : combL_(MakeFilters<TComb>(rv::kCombLengths, 0)),
      combR_(MakeFilters<TComb>(rv::kCombLengths, rv::kStereoSpread)),
      allpassL_(MakeFilters<TAllpass>(rv::kAllpassLengths, 0)),
      allpassR_(MakeFilters<TAllpass>(rv::kAllpassLengths, rv::kStereoSpread)) {
    // Allpass feedback is set only here; Update leaves it alone, and ProcessChunk reads
    // allpassL_[0]'s value for every allpass.
    for (TAllpass& a : allpassL_) a.SetFeedback(rv::kAllpassFeedback);
    for (TAllpass& a : allpassR_) a.SetFeedback(rv::kAllpassFeedback);
    // Each setter calls Update, so the combs hold the final room and damping once the last setter
    // has run; Mute then zeroes every line.
    SetWet(rv::kInitialWet);
    SetRoomSize(rv::kInitialRoom);
    SetDamp(rv::kInitialDamp);
    SetWidth(rv::kInitialWidth);
    Mute();
}

void TReverb::SetRoomSize(double x) noexcept {
    roomSize_ = x * rv::kRoomScale + rv::kRoomOffset;
    Update();
}

void TReverb::SetDamp(double x) noexcept {
    damp_ = x * rv::kDampScale;
    Update();
}

void TReverb::SetWet(double x) noexcept {
    wet_ = x * rv::kWetScale;
    Update();
}

void TReverb::SetWidth(double x) noexcept {
    width_ = x;
    Update();
}

void TReverb::Update() noexcept {
    // Width 1 gives wet1 = wet and wet2 = 0; width 0 gives both wet / 2, so each side then gets an
    // equal mix of both reverbs.
    wet1_ = wet_ * (width_ / 2.0 + 0.5);
    wet2_ = wet_ * ((1.0 - width_) / 2.0);
    // Every left and right comb gets the same feedback and damping, which the SSE2 path relies on
    // when it reads them from one comb.
    roomSize1_ = roomSize_;
    damp1_ = damp_;
    gain_ = rv::kFixedGain;
    for (TComb& c : combL_) c.SetFeedback(roomSize1_);
    for (TComb& c : combR_) c.SetFeedback(roomSize1_);
    for (TComb& c : combL_) c.SetDamp(damp1_);
    for (TComb& c : combR_) c.SetDamp(damp1_);
}

void TReverb::Mute() noexcept {
    for (int k = 0; k < rv::kCombs; ++k) {
        combL_[k].Mute();
        combR_[k].Mute();
    }
    for (int k = 0; k < rv::kAllpasses; ++k) {
        allpassL_[k].Mute();
        allpassR_[k].Mute();
    }
}

void TReverb::Process(float* left, float* right, std::int32_t count, double amount) noexcept {
    // The negated test also returns for a NaN amount.
    if (!(amount > 0.0)) return;
    // The stack arrays in ProcessChunk hold kChunk frames, so the block is cut: 600 frames run as
    // 256, 256 and 88.
    for (std::int32_t done = 0; done < count; done += kChunk)
        ProcessChunk(left + done, right + done, std::min(kChunk, count - done), amount);
}

#if defined(__SSE2__)

// Left filter k and right filter k run side by side in the two lanes of one register: each
// lane does exactly what TComb::Process or TAllpass::Process does (element-wise IEEE
// operations, nothing contracted), and the CPU overlaps the independent filters. The chunk
// passes through the stages one after another: inputs, combs, allpass chains, mix. Runs are
// cut where a filter's position wraps, so the inner loops test nothing.
void TReverb::ProcessChunk(float* left, float* right, std::int32_t count, double amount) noexcept {
    constexpr int C = rv::kCombs;
    constexpr int A = rv::kAllpasses;
    __m128d mono[kChunk];
    __m128d sums[kChunk];  // (accL, accR) of each frame: the comb sums, then the allpass outputs
    MonoInputs(left, right, count, amount, gain_, mono);

    // Update gives every comb the same feedback and damping.
    const __m128d feedback = _mm_set1_pd(combL_[0].feedback_);
    const __m128d damp1 = _mm_set1_pd(combL_[0].damp1_);
    const __m128d damp2 = _mm_set1_pd(combL_[0].damp2_);
    // The combs pass over the chunk in runs that end where any comb's position would wrap: in a
    // chunk of 256 with one comb 40 slots from its end, the first run is 40 frames, and the next
    // starts after that comb has wrapped.
    for (std::int32_t first = 0; first < count;) {
        std::int32_t run = count - first;
        double* bufL[C];
        double* bufR[C];
        __m128d store[C];
        for (int k = 0; k < C; ++k) {
            run = std::min({run, combL_[k].line_.Left(),
                            combR_[k].line_.Left()});
        }
        ForEachFilter<C>([&]<int k>() {
            bufL[k] = combL_[k].line_.Reach(run);
            bufR[k] = combR_[k].line_.Reach(run);
            // _mm_set_pd puts its second argument in the low lane, so the left side is low and the
            // right side high, as in every load and store below.
            store[k] = _mm_set_pd(combR_[k].filterStore_, combL_[k].filterStore_);
        });
        for (std::int32_t j = 0; j < run; ++j) {
            const __m128d input = mono[first + j];
            __m128d acc = _mm_setzero_pd();
            ForEachFilter<C>([&]<int k>() {
                // Each lane reads its own side's slot and then, capacity slots further on, that
                // slot's guard, and writes the new value back over the slot it read.
                const __m128d output = _mm_loadh_pd(_mm_load_sd(bufL[k] + j), bufR[k] + j);
                store[k] = _mm_add_pd(_mm_mul_pd(output, damp2), _mm_mul_pd(store[k], damp1));
                const __m128d guard =
                    _mm_loadh_pd(_mm_load_sd(bufL[k] + TComb::kCapacity + j), bufR[k] + TComb::kCapacity + j);
                const __m128d written = _mm_add_pd(_mm_add_pd(_mm_mul_pd(store[k], feedback), input), guard);
                _mm_storel_pd(bufL[k] + j, written);
                _mm_storeh_pd(bufR[k] + j, written);
                // acc sums the values read before they were overwritten, as (accL, accR).
                acc = _mm_add_pd(acc, output);
            });
            sums[first + j] = acc;
        }
        ForEachFilter<C>([&]<int k>() {
            combL_[k].filterStore_ = _mm_cvtsd_f64(store[k]);
            combR_[k].filterStore_ = _mm_cvtsd_f64(_mm_unpackhi_pd(store[k], store[k]));
            combL_[k].line_.Advance(run);
            combR_[k].line_.Advance(run);
        });
        first += run;
    }

    // Allpass feedback comes from allpassL_[0]; the constructor gives every allpass the same
    // value.
    const __m128d allpassFeedback = _mm_set1_pd(allpassL_[0].feedback_);
    for (std::int32_t first = 0; first < count;) {
        std::int32_t run = count - first;
        double* bufL[A];
        double* bufR[A];
        for (int k = 0; k < A; ++k) {
            run = std::min({run, allpassL_[k].line_.Left(),
                            allpassR_[k].line_.Left()});
        }
        ForEachFilter<A>([&]<int k>() {
            bufL[k] = allpassL_[k].line_.Reach(run);
            bufR[k] = allpassR_[k].line_.Reach(run);
        });
        for (std::int32_t j = 0; j < run; ++j) {
            // Each frame's comb sums enter the chain; every allpass's output becomes the next
            // one's input, and the last output replaces the sums.
            __m128d acc = sums[first + j];
            ForEachFilter<A>([&]<int k>() {
                const __m128d delayed = _mm_loadh_pd(_mm_load_sd(bufL[k] + j), bufR[k] + j);
                const __m128d output = _mm_add_pd(_mm_sub_pd(_mm_setzero_pd(), acc), delayed);
                const __m128d guard =
                    _mm_loadh_pd(_mm_load_sd(bufL[k] + TAllpass::kCapacity + j), bufR[k] + TAllpass::kCapacity + j);
                const __m128d written = _mm_add_pd(_mm_add_pd(_mm_mul_pd(delayed, allpassFeedback), acc), guard);
                _mm_storel_pd(bufL[k] + j, written);
                _mm_storeh_pd(bufR[k] + j, written);
                acc = output;
            });
            sums[first + j] = acc;
        }
        for (int k = 0; k < A; ++k) {
            allpassL_[k].line_.Advance(run);
            allpassR_[k].line_.Advance(run);
        }
        first += run;
    }
    // sums now holds each frame's allpass output per side, which MixOutputs weights by wet1 and
    // wet2.
    MixOutputs(left, right, count, amount, wet1_, wet2_, sums);
}

#else

// One filter and one sample at a time, as the filters define it.
void TReverb::ProcessChunk(float* left, float* right, std::int32_t count, double amount) noexcept {
    // Per frame: the two sends are summed into one input for all combs, the combs are summed per
    // side, the allpasses run in series per side, then the mix.
    for (std::int32_t i = 0; i < count; ++i) {
        const double sendL = static_cast<double>(left[i]) * amount;
        const double sendR = static_cast<double>(right[i]) * amount;
        const double input = (sendL + sendR) * gain_;
        double accL = 0.0;
        double accR = 0.0;
        for (int k = 0; k < rv::kCombs; ++k) {
            accL += combL_[k].Process(input);
            accR += combR_[k].Process(input);
        }
        for (int k = 0; k < rv::kAllpasses; ++k) {
            accL = allpassL_[k].Process(accL);
            accR = allpassR_[k].Process(accR);
        }
        // left * (1 - amount) plus sendL = left * amount restores the full dry signal, and accR *
        // wet2 brings in the other side's reverb.
        left[i] = static_cast<float>(left[i] * (1.0 - amount) + (accL * wet1_ + accR * wet2_ + sendL));
        right[i] = static_cast<float>(right[i] * (1.0 - amount) + (accR * wet1_ + accL * wet2_ + sendR));
    }
}

#endif

}  // namespace velmoran
