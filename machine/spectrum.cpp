// Machine states: a copy of the machine record out, its machine parts back in.
#include "machine/spectrum.h"

#include <cstring>
#include <type_traits>

#include "machine/frame.h"
#include "machine/models.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(std::is_trivially_copyable_v<Spectrum>, "a machine state is a plain copy of the record");
static_assert(sizeof(Spectrum) % 16 == 0 && alignof(Spectrum) % 16 == 0);

namespace {

// A copy whose stores go past the cache: a state taken is not read again soon, and the copy should
// not push the running machine's memory and tables out of the cache.
void copy_past_cache(Spectrum& to, const Spectrum& from) {
#if defined(__SSE2__)
    auto* d = reinterpret_cast<__m128i*>(&to);
    const auto* s = reinterpret_cast<const __m128i*>(&from);
    for (size_t i = 0; i < sizeof(Spectrum) / 16; ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
    _mm_sfence();
#else
    std::memcpy(&to, &from, sizeof(Spectrum));
#endif
}

}  // namespace

void save_state(MachineState& to) {
    copy_past_cache(to, spectrum);
    to.tape.file_position = machine_hooks.tape_position();
}

void load_state(const MachineState& from) {
    spectrum.cpu = from.cpu;
    spectrum.memory = from.memory;
    spectrum.ula = from.ula;
    spectrum.ay = from.ay;
    spectrum.tape = from.tape;
    spectrum.settings.machine_model = from.settings.machine_model;
    if (from.tape.file_position >= 0) machine_hooks.tape_seek(from.tape.file_position);
    model_tables(machine_model);
    // The exact sound device renders the AY from its writes: it is given the restored registers.
    if (spectrum.settings.sound_device == SOUND_EXACT)
        for (int r = 0; r < 16; ++r) machine_hooks.exact_sound_ay_write(0, r, spectrum.ay.regs[r]);
}
