// Machine states: a copy of the machine record out, its machine parts back in.
#include "machine/machine_state.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "machine/frame.h"
#include "machine/models.h"
#include "machine/port_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The machine record starts a page of its own: the frame loop's loads and stores to it then keep
// their offsets within a page against the tables it reads (the fetch watch, the handler tables),
// whatever other globals a change adds before it. Left to fall where the linker put it, an unrelated
// change moved the whole machine by a fifth, in stalls on the stores of EXX and CALL.
alignas(4096) Spectrum spectrum;
// The processor's side of it, which the core works on.
ProcessorSide& processor = spectrum;

static_assert(std::is_trivially_copyable_v<Spectrum>, "a machine state is a plain copy of the record");
static_assert(sizeof(Spectrum) % 16 == 0);
static_assert(alignof(Spectrum) % 16 == 0);

namespace {

// The bytes of the record from `from` to `end` (offsets, widened to whole 16-byte units), with
// stores that go past the cache: a state taken is not read again soon, and the copy should not push
// the running machine's memory and tables out of the cache.
void copy_past_cache(const Spectrum& m, Spectrum& to, size_t from, size_t end) {
    from &= ~size_t{15};
    end = (end + 15) & ~size_t{15};
    if (end > sizeof(Spectrum)) end = sizeof(Spectrum);
    if (from >= end) return;
#if defined(__SSE2__)
    auto* d = reinterpret_cast<__m128i*>(&to);
    const auto* s = reinterpret_cast<const __m128i*>(&m);
    for (size_t i = from / 16; i < end / 16; ++i) _mm_stream_si128(d + i, _mm_load_si128(s + i));
#else
    std::memcpy(reinterpret_cast<char*>(&to) + from, reinterpret_cast<const char*>(&m) + from, end - from);
#endif
}

size_t offset_in_record(const Spectrum& m, const void* p) {
    return static_cast<size_t>(static_cast<const char*>(p) - reinterpret_cast<const char*>(&m));
}

int used(int count, int max) { return count < 0 ? 0 : count > max ? max : count; }

}  // namespace

void save_state(const Spectrum& m, MachineState& to) {
    // All of the record but the ends of the border traces and the sound's event list beyond their
    // counts, which nothing reads: in the state they keep what they held.
    // (The beam, in the processor's side at the record's start, lies before the exact sound.)
    static_assert(offsetof(BeamTiming, border) < offsetof(BeamTiming, shown));
    const BorderTrace& border = m.beam.border;
    const BorderTrace& shown = m.beam.shown;
    const ExactSound& sound = m.exact_sound;
    const size_t unused[3][2] = {
        {offset_in_record(m, &border.changes[used(border.count, BORDER_CHANGES_MAX)]),
         offset_in_record(m, &border.changes[BORDER_CHANGES_MAX])},
        {offset_in_record(m, &shown.changes[used(shown.count, BORDER_CHANGES_MAX)]),
         offset_in_record(m, &shown.changes[BORDER_CHANGES_MAX])},
        {offset_in_record(m, &sound.events[used(sound.event_count, EXACT_EVENTS_MAX)]),
         offset_in_record(m, &sound.events[EXACT_EVENTS_MAX])},
    };
    size_t at = 0;
    for (const auto& gap : unused) {
        copy_past_cache(m, to, at, gap[0]);
        at = gap[1];
    }
    copy_past_cache(m, to, at, sizeof(Spectrum));
#if defined(__SSE2__)
    _mm_sfence();
#endif
    to.tape.file_position = tape_service.position();
    port_modules_state_out(m);
}

uint32_t machine_replacements = 0;

void load_state(Spectrum& m, const MachineState& from) {
    machine_replacements += 1;
    m = from;
    // The model's ROM slots and contention table, which the record does not carry.
    model_tables(m);
    if (from.tape.file_position >= 0) tape_service.seek(from.tape.file_position);
    tape_service.restored(m);
    port_modules_state_in(m);
}
