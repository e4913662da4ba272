// Machine models, ROM images, start-up and shutdown.
#include "machine/models.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "machine/autotype.h"
#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/model_clocks.h"
#include "machine/ports.h"
#include "machine/rom_files.h"
#include "machine/save_files.h"
#include "pc/dos_file.h"

const char* const rom_file_names[3] = {"rom.48", "rom0.128", "rom1.128"};

namespace {

uint8_t* const rom_images[3] = {memory_tables.rom48_image, memory_tables.rom0_image,
                                memory_tables.rom1_image};

struct ModelTiming {
    int first_line_phase;
    int first_screen_line;
    int border_line_offset;
    int line_tstates;
    int frame_tstates;
    int latch;
    BeamModel beam;
};

constexpr ModelTiming timing_128k = {.first_line_phase = 0,
                                     .first_screen_line = 62,
                                     .border_line_offset = 1,
                                     .line_tstates = 228,
                                     .frame_tstates = 70908,
                                     .latch = 0x00,
                                     .beam = {.first_contended = 14361,
                                              .first_fetch = 14364,
                                              .interrupt_length = 36,
                                              .exact = true,
                                              .paired_cells = true,
                                              .picture_offset = -2}};
constexpr ModelTiming timing_48k = {.first_line_phase = 8,
                                    .first_screen_line = 63,
                                    .border_line_offset = 0,
                                    .line_tstates = 224,
                                    .frame_tstates = 69888,
                                    .latch = 0x30,
                                    .beam = {.first_contended = 14335,
                                             .first_fetch = 14338,
                                             .interrupt_length = 32,
                                             .exact = true,
                                             .paired_cells = true,
                                             .picture_offset = -2}};
// The Pentagon: 320 lines of 224 T-states (71,680 a frame) and no contention, as its descriptions
// give. They give neither its video controller's fetch schedule, nor the interrupt's length, nor
// the border's alignment to the picture; those are taken from the behaviour of the reference
// emulator (Fuse 1.6) with our own timed programs: the first pixel fetch 17,989 T-states after the
// interrupt (a write cycle beginning at 17,988 still shows in cell 0 of line 0), one cell every
// 4 T-states, pixel and attribute at once; the interrupt held 36 T-states; the border drawn in
// blocks of 4 T-states, the block at pixel (0, 0) showing the colour written by 4 T-states after the
// first fetch.
constexpr ModelTiming timing_pentagon = {.first_line_phase = 40,
                                         .first_screen_line = 80,
                                         .border_line_offset = 0,
                                         .line_tstates = 224,
                                         .frame_tstates = 71680,
                                         .latch = 0x00,
                                         .beam = {.first_contended = -1,
                                                  .first_fetch = 17989,
                                                  .interrupt_length = 36,
                                                  .exact = true,
                                                  .paired_cells = false,
                                                  .picture_offset = 4}};

void model_reset(Spectrum& m, const ModelTiming& t, void (*roms)(Spectrum&)) {
    m.cpu.first_line_phase = t.first_line_phase;
    m.ula.first_screen_line = t.first_screen_line;
    m.ula.border_line_offset = t.border_line_offset;
    m.cpu.line_tstates = t.line_tstates;
    m.cpu.frame_tstates = t.frame_tstates;
    sound_service.ay_reset(m);
    sound_service.exact_reset(m, &t == &timing_128k ? model_clock_hz(MODEL_128K) : model_clock_hz(MODEL_48K),
                              &t != &timing_48k);
    roms(m);
    m.memory.paging_lock = 0;
    port_out(m, 0x7FFD, static_cast<uint32_t>(t.latch));
    z80_reset(m);
    set_contention_table(m, t.beam.first_contended);
    beam_reset(m, t.beam);
}

void set_name(char* buffer, const char* value) { std::snprintf(buffer, NAME_BUFFER_SIZE, "%s", value); }

}  // namespace

int32_t model_clock_hz(int model) { return model == MODEL_128K ? CPU_HZ_128K : CPU_HZ_48K; }

int check_rom_files() {
    int ok = 1;
    for (int i = 0; i < 3; ++i) {
        const RomLookup found = rom_find(i);
        if (found.path.empty()) {
            std::string places;
            for (const std::string& t : found.tried) places += (places.empty() ? "" : ", ") + printable(t);
            std::fprintf(stderr, "qorvan: cannot find the ROM file \"%s\"; looked at %s\n", rom_file_names[i],
                         places.c_str());
            ok = 0;
        } else if (found.size != static_cast<long long>(ROM_IMAGE_SIZE)) {
            std::fprintf(stderr,
                         "qorvan: warning: the ROM file \"%s\" is %lld bytes, not %zu; using it as it is\n",
                         printable(found.path).c_str(), found.size, ROM_IMAGE_SIZE);
        }
    }
    if (!ok)
        std::fprintf(stderr,
                     "qorvan: the free replacement ROM set comes with Debian's opense-basic package\n"
                     "(apt-get install opense-basic); your own ROM files go into the working directory or\n"
                     "~/.local/share/qorvan/ as rom.48, rom0.128 and rom1.128.\n");
    return ok;
}

void emulator_startup(Spectrum& m) {
    picture_service.set_video_mode(frontend.settings.video_mode);
    picture_service.set_palette();
    frontend_service.keyboard_install();
    sound_service.init();
    choose_save_directory(frontend.settings.tape_dir, "tape");
    choose_save_directory(frontend.settings.snap_dir, "snap");
    set_name(frontend.settings.tape_file_name, "");
    set_name(frontend.settings.snap_file_name, "");
    set_name(frontend.settings.tape_save_name, "");
    set_name(frontend.settings.snap_save_name, "");
    for (uint8_t& row : m.ula.keyboard_rows) row = KEY_ROW_IDLE;
    // A short file fills only the start of its image.
    for (int i = 0; i < 3; ++i) {
        const RomLookup found = rom_find(i);
        if (!found.path.empty()) rom_read(found.path, rom_images[i]);
    }
    machine_reset(m, MODEL_128K);
}

void emulator_shutdown() {
    tape_service.close();
    sound_service.shutdown();
    frontend_service.keyboard_remove();
    picture_service.restore_text_mode();
}

void machine_reset(Spectrum& m, int model) {
    machine_replacements += 1;
    // A fresh machine but for what a reset leaves as it was: the frame loop's run control, the RAM
    // (a reset does not clear it), the ULA (which has no reset line: the border, the keyboard as it
    // is held and the picture stay) and the tape in the recorder. The user's choices are not in the
    // record (machine/frontend.h, core/cpu_settings.h).
    // Whatever was being typed for the user was meant for the machine that is going.
    const CpuState cpu = m.cpu;
    const TapeState tape = m.tape;
    const TapeDeck deck = m.tape_deck;
    static UlaState ula_kept;
    static uint8_t ram_kept[sizeof m.memory.ram];
    ula_kept = m.ula;
    std::memcpy(ram_kept, m.memory.ram, sizeof ram_kept);
    std::construct_at(&m);
    std::memcpy(m.memory.ram, ram_kept, sizeof ram_kept);
    m.ula = ula_kept;
    m.tape_deck = deck;
    m.tape = tape;
    m.cpu.emulator_running = cpu.emulator_running;
    m.cpu.single_step = cpu.single_step;
    m.cpu.run_limit = cpu.run_limit;
    m.cpu.chain_limit = cpu.chain_limit;
    m.model = model;
    switch (model) {
        case MODEL_128K:
            reset_128k(m);
            break;
        case MODEL_48K:
            reset_48k(m);
            break;
        case MODEL_PENTAGON:
            reset_pentagon(m);
            break;
        default:
            break;
    }
    port_modules_reset(m);
}

void reset_128k(Spectrum& m) { model_reset(m, timing_128k, roms_128k); }
void reset_48k(Spectrum& m) { model_reset(m, timing_48k, roms_48k); }
void reset_pentagon(Spectrum& m) { model_reset(m, timing_pentagon, roms_128k); }

void roms_128k(Spectrum& m) {
    std::memcpy(memory_tables.rom_slot0, memory_tables.rom0_image, sizeof memory_tables.rom_slot0);
    std::memcpy(memory_tables.rom_slot1, memory_tables.rom1_image, sizeof memory_tables.rom_slot1);
    m.memory.paging_lock = 0;
    port_out(m, 0x7FFD, 0);
}

void roms_48k(Spectrum& m) {
    std::memcpy(memory_tables.rom_slot1, memory_tables.rom48_image, sizeof memory_tables.rom_slot1);
    m.memory.paging_lock = 0;
    port_out(m, 0x7FFD, 0x30);
}

void model_tables(const Spectrum& m) {
    const ModelTiming& t = m.model == MODEL_48K        ? timing_48k
                           : m.model == MODEL_PENTAGON ? timing_pentagon
                                                       : timing_128k;
    if (m.model == MODEL_48K) {
        std::memcpy(memory_tables.rom_slot1, memory_tables.rom48_image, sizeof memory_tables.rom_slot1);
    } else {
        std::memcpy(memory_tables.rom_slot0, memory_tables.rom0_image, sizeof memory_tables.rom_slot0);
        std::memcpy(memory_tables.rom_slot1, memory_tables.rom1_image, sizeof memory_tables.rom_slot1);
    }
    build_contention_table(m, t.beam.first_contended);
}
