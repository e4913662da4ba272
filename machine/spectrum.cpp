// Machine states: a copy of the machine record out, its machine parts back in.
#include "machine/spectrum.h"

#include <cstdio>

#include "machine/models.h"
#include "tape/tape.h"

void save_state(MachineState& to) {
    to = spectrum;
    to.tape.file_position = tape_file ? std::ftell(tape_file) : -1;
}

void load_state(const MachineState& from) {
    spectrum.cpu = from.cpu;
    spectrum.memory = from.memory;
    spectrum.ula = from.ula;
    spectrum.ay = from.ay;
    spectrum.tape = from.tape;
    spectrum.settings.machine_model = from.settings.machine_model;
    if (tape_file && from.tape.file_position >= 0) std::fseek(tape_file, from.tape.file_position, SEEK_SET);
    model_tables(machine_model);
}
