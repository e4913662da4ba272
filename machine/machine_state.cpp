// Machine states: a copy of the machine record out, its machine parts back in.
#include "machine/machine_state.h"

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
    spectrum.autotype = from.autotype;
    spectrum.settings.machine_model = from.settings.machine_model;
    // The joystick's interface, accelerated loading and mono sound are the user's settings.
    const int joystick_interface = spectrum.joystick.interface;
    spectrum.joystick = from.joystick;
    spectrum.joystick.interface = joystick_interface;
    const bool accelerate = spectrum.tape_deck.accelerate;
    spectrum.tape_deck = from.tape_deck;
    spectrum.tape_deck.accelerate = accelerate;
    const int mono = spectrum.exact_sound.mono;
    spectrum.exact_sound = from.exact_sound;
    spectrum.exact_sound.mono = mono;
    if (from.tape.file_position >= 0) machine_hooks.tape_seek(from.tape.file_position);
    machine_hooks.tape_restored();
    // The model's tables, then the beam as it stood: model_tables starts a fresh frame.
    model_tables(machine_model);
    spectrum.beam = from.beam;
}
