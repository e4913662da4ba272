// POK trainer files: a list of trainers, each a title and a set of pokes. A line's first character
// says what it is: N a trainer's title, M a poke with more to follow, Z the trainer's last poke,
// Y the end of the file. A poke line holds four decimal numbers: the bank (bits 0-2 a 128K RAM
// bank, bit 3 set for "the address as the processor sees it"), the address (16384-65535), the
// value (0-255, or 256 for one the user gives) and the byte the game had there.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/machine_state.h"

struct Poke {
    int bank = -1;  // 0-7, or -1 for the RAM paged at the address
    uint32_t address = 0;
    int value = 0;  // 0-255, or POKE_ASK
};
constexpr int POKE_ASK = 256;

struct Trainer {
    std::string title;  // at most TRAINER_TITLE_CHARS, cut there
    std::vector<Poke> pokes;
    bool applied = false;
    uint32_t applied_to = 0;  // machine_replacements when it was applied
    // While applied: where each poke wrote (bank * 16384 + offset, so that paging since does not
    // move it) and the byte it replaced, in the pokes' order.
    std::vector<uint32_t> written;
    std::vector<uint8_t> old_bytes;
};
constexpr size_t TRAINER_TITLE_CHARS = 30;
// The most trainers a file may have and pokes a trainer: a file with more is refused.
constexpr size_t TRAINERS_MAX = 64;
constexpr size_t POKES_MAX = 1024;

// Reads the trainers of a POK file. Returns "" or why the file cannot be used; `out` is filled
// only on success.
std::string pok_parse(std::span<const uint8_t> bytes, std::vector<Trainer>& out);
// Whether a poke of the trainer asks the user for its value.
bool trainer_asks(const Trainer& t);
// Writes the trainer's pokes into the machine's RAM, an asked value taken from `asked` (one for
// every poke that asks, in order), keeping the bytes it replaces. Nothing happens to one already
// applied.
void trainer_apply(Spectrum& m, Trainer& t, const std::vector<uint8_t>& asked);
// Puts back the bytes the trainer replaced, last poke first. A trainer applied to a machine that
// has since been replaced (a reset, a snapshot, a state taken back) only forgets that it was
// applied: its old bytes belong to a program no longer there.
void trainer_undo(Spectrum& m, Trainer& t);
// Forgets the applied state of each trainer whose machine has been replaced, writing nothing.
void trainers_forget_replaced(std::vector<Trainer>& trainers);
