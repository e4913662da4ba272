// Reading POK trainer files and writing their pokes into RAM.
#include "snapshot/pok.h"

#include "machine/machine_state.h"
#include "machine/models.h"
#include "snapshot/snapshot_internal.h"

namespace {

// Where a poke writes in the machine, as bank * 16384 + offset: its bank, or the one paged in at its
// address. A bank given to a 48K machine, which has no paging, is taken as the address.
uint32_t poke_target(const Spectrum& m, const Poke& p) {
    const uint32_t offset = p.address & 0x3FFF;
    int bank = p.bank;
    if (bank < 0 || m.model == MODEL_48K) {
        const uint32_t slot = p.address >> 14;
        bank = slot == 1 ? 5 : slot == 2 ? 2 : m.model == MODEL_48K ? 0 : m.memory.paging_ram_page & 7;
    }
    return static_cast<uint32_t>(bank) * 16384 + offset;
}

uint8_t& ram_byte(Spectrum& m, uint32_t target) {
    return ram_bank(m.memory, static_cast<int>(target >> 14))[target & 0x3FFF];
}

// Forgets the pokes the trainer made.
void forget_applied(Trainer& t) {
    t.old_bytes.clear();
    t.written.clear();
    t.applied = false;
}

// Reads a decimal number of at most six digits after spaces; false when there is none.
bool read_number(std::span<const uint8_t> line, size_t& at, long& value) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t digits = 0;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 7) {
        value = value * 10 + (line[at++] - '0');
        ++digits;
    }
    return digits > 0 && digits < 7;
}

}  // namespace

std::string pok_parse(std::span<const uint8_t> bytes, std::vector<Trainer>& out) {
    std::vector<Trainer> trainers;
    bool in_trainer = false;  // pokes may follow
    size_t at = 0;
    int line_number = 0;
    while (at < bytes.size()) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != '\n') ++end;
        std::span<const uint8_t> line = bytes.subspan(at, end - at);
        at = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
        const std::string where = "line " + std::to_string(line_number) + ": ";
        if (line.empty()) continue;
        const uint8_t tag = line[0];
        if (tag == 'Y') break;
        if (tag == 'N') {
            if (trainers.size() == TRAINERS_MAX)
                return "more than " + std::to_string(TRAINERS_MAX) + " trainers";
            Trainer t;
            for (size_t k = 1; k < line.size() && t.title.size() < TRAINER_TITLE_CHARS; ++k)
                t.title += line[k] >= 0x20 && line[k] < 0x7F ? static_cast<char>(line[k]) : '?';
            trainers.push_back(std::move(t));
            in_trainer = true;
            continue;
        }
        if (tag != 'M' && tag != 'Z') return where + "not a title, a poke or the end";
        if (!in_trainer) return where + "a poke outside a trainer";
        long bank = 0, address = 0, value = 0, original = 0;
        size_t k = 1;
        if (!read_number(line, k, bank) || !read_number(line, k, address) || !read_number(line, k, value) ||
            !read_number(line, k, original))
            return where + "a poke without its four numbers";
        if (bank > 15 || address < 16384 || address > 65535 || value > POKE_ASK || original > 255)
            return where + "a poke out of range (bank " + std::to_string(bank) + ", address " +
                   std::to_string(address) + ", value " + std::to_string(value) + ")";
        Trainer& t = trainers.back();
        if (t.pokes.size() == POKES_MAX) return where + "more than " + std::to_string(POKES_MAX) + " pokes";
        t.pokes.push_back({(bank & 8) ? -1 : static_cast<int>(bank & 7), static_cast<uint32_t>(address),
                           static_cast<int>(value)});
        if (tag == 'Z') in_trainer = false;
    }
    if (trainers.empty()) return "no trainers";
    for (const Trainer& t : trainers)
        if (t.pokes.empty()) return "trainer \"" + t.title + "\" has no pokes";
    out = std::move(trainers);
    return "";
}

bool trainer_asks(const Trainer& t) {
    for (const Poke& p : t.pokes)
        if (p.value == POKE_ASK) return true;
    return false;
}

void trainer_apply(Spectrum& m, Trainer& t, const std::vector<uint8_t>& asked) {
    if (t.applied) return;
    t.old_bytes.clear();
    t.written.clear();
    size_t next = 0;
    for (const Poke& p : t.pokes) {
        t.written.push_back(poke_target(m, p));
        uint8_t& target = ram_byte(m, t.written.back());
        t.old_bytes.push_back(target);
        target =
            p.value == POKE_ASK ? (next < asked.size() ? asked[next++] : 0) : static_cast<uint8_t>(p.value);
    }
    t.applied = true;
    t.applied_to = machine_replacements;
}

void trainer_undo(Spectrum& m, Trainer& t) {
    if (!t.applied) return;
    if (t.applied_to == machine_replacements)
        for (size_t k = t.written.size(); k-- > 0;) ram_byte(m, t.written[k]) = t.old_bytes[k];
    forget_applied(t);
}

void trainers_forget_replaced(std::vector<Trainer>& trainers) {
    for (Trainer& t : trainers)
        if (t.applied && t.applied_to != machine_replacements) forget_applied(t);
}
