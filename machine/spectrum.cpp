// Machine states: a copy of the machine record out, its machine parts back in.
#include "machine/spectrum.h"

#include "machine/frame.h"
#include "machine/models.h"

void save_state(MachineState& to) {
    to = spectrum;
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
}
