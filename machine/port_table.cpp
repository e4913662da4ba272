// The port access of the emulated machine: the I/O cycle with its contention, then the table of
// the devices on the bus.
#include "machine/port_table.h"

#include <cstdlib>

#include "machine/beam.h"
#include "machine/memory.h"
#include "machine/ports.h"
#include "machine/ula.h"

namespace {

// The entries of one kind, each as registered.
struct EntryList {
    PortEntry entries[PORT_ENTRIES_MAX];
    int count = 0;

    void add(const PortEntry& e) {
        if (count == PORT_ENTRIES_MAX) std::abort();
        entries[count++] = e;
    }
};

// The entries that may decode one port, found once from the masks and values at registration so
// that an access only asks the `active` of the few that decode it: the read entries up to the
// first that is always there (a read never gets past it), the write and the strobe entries. A
// route holds copies of its entries, so that an access follows no index. Ports share routes:
// route_of maps each port to its route.
struct RouteKey {
    static constexpr int READS_MAX = 6, WRITES_MAX = 6, STROBES_MAX = 2;
    uint8_t read_count = 0;
    uint8_t write_count = 0;
    uint8_t strobe_count = 0;
    uint8_t reads[READS_MAX] = {};
    uint8_t writes[WRITES_MAX] = {};
    uint8_t strobes[STROBES_MAX] = {};
    bool operator==(const RouteKey&) const = default;
};
struct Route {
    // The common case, served without a loop: one entry that is always there answers the reads,
    // and no strobe sees them.
    bool simple = false;
    uint8_t read_count = 0;
    uint8_t write_count = 0;
    uint8_t strobe_count = 0;
    PortEntry reads[RouteKey::READS_MAX];
    PortEntry writes[RouteKey::WRITES_MAX];
    PortEntry strobes[RouteKey::STROBES_MAX];
};
constexpr int ROUTES_MAX = 64;

struct PortTable {
    EntryList reads;
    EntryList writes;
    EntryList strobes;
    const PortModule* modules[PORT_MODULES_MAX] = {};
    int module_count = 0;
    RouteKey keys[ROUTES_MAX] = {};
    Route routes[ROUTES_MAX] = {};  // routes[0]: nothing decodes the port
    int route_count = 1;
    uint8_t route_of[65536] = {};
    PortReadSource source = nullptr;
    void* source_context = nullptr;
    PortReadObserver observer = nullptr;
    void* observer_context = nullptr;
    bool tapped = false;  // a source or an observer is set
    bool stale = false;   // modules were registered since the routes were built
};

// Filled as the program starts (app/layers.cpp); constant-initialised, so that it is empty
// before any registration whatever the order of the program's static initialisers.
constinit PortTable table;

int32_t io_contention(int32_t t) {
    return static_cast<uint32_t>(t) < static_cast<uint32_t>(CONTENTION_TABLE_SIZE)
               ? memory_tables.contention_table[t]
               : 0;
}

// The I/O cycle of a port access at the access clock, with the ULA's contention of it: by whether
// the port's high byte lies in contended memory and whether the port is the ULA's (bit 0 clear).
//   contended high byte, bit 0 clear: C:1, C:3      contended high byte, bit 0 set: C:1 four times
//   other high byte, bit 0 clear:     N:1, C:3      other high byte, bit 0 set:     N:4
// (C:n a contention check followed by n T-states, N:n n T-states without one.) Sets io_moment to
// the cycle's last T-state.
[[gnu::always_inline]] inline void io_cycle(Spectrum& m, uint32_t port) {
    const int32_t start = m.beam.access;
    int32_t t = start;
    const bool high = contended_address(m.memory, port & 0xFF00);
    if (port & 1) {
        if (high) {
            for (int k = 0; k < 4; ++k) t += io_contention(t) + 1;
        } else {
            t += 4;
        }
    } else {
        t += (high ? io_contention(t) : 0) + 1;
        t += io_contention(t) + 3;
    }
    m.cpu.tstates += t - start - 4;
    m.beam.access = t;
    m.beam.io_moment = t - 1;
}

bool decodes(const PortEntry& e, uint32_t port) { return (port & e.mask) == e.value; }

// Appends index i to the key's list, aborting beyond its room.
void add_to(uint8_t* list, uint8_t& count, int room, int i) {
    if (count == room) std::abort();
    list[count++] = static_cast<uint8_t>(i);
}

void build_routes() {
    PortTable& t = table;
    t.route_count = 1;
    t.keys[0] = RouteKey{};
    t.routes[0] = Route{};
    for (uint32_t port = 0; port < 65536; ++port) {
        RouteKey key;
        for (int i = 0; i < t.reads.count; ++i) {
            const PortEntry& e = t.reads.entries[i];
            if (!decodes(e, port)) continue;
            add_to(key.reads, key.read_count, RouteKey::READS_MAX, i);
            if (!e.active) break;
        }
        for (int i = 0; i < t.writes.count; ++i)
            if (decodes(t.writes.entries[i], port))
                add_to(key.writes, key.write_count, RouteKey::WRITES_MAX, i);
        for (int i = 0; i < t.strobes.count; ++i)
            if (decodes(t.strobes.entries[i], port))
                add_to(key.strobes, key.strobe_count, RouteKey::STROBES_MAX, i);
        // Neighbouring ports mostly share a route: try the last one first.
        int k = port ? t.route_of[port - 1] : 0;
        if (!(t.keys[k] == key)) {
            k = 0;
            while (k < t.route_count && !(t.keys[k] == key)) ++k;
        }
        if (k == t.route_count) {
            if (k == ROUTES_MAX) std::abort();
            Route& r = t.routes[t.route_count++];
            t.keys[k] = key;
            r = Route{};
            r.read_count = key.read_count;
            r.write_count = key.write_count;
            r.strobe_count = key.strobe_count;
            r.simple = key.read_count >= 1 && !t.reads.entries[key.reads[0]].active && key.strobe_count == 0;
            for (int j = 0; j < key.read_count; ++j) r.reads[j] = t.reads.entries[key.reads[j]];
            for (int j = 0; j < key.write_count; ++j) r.writes[j] = t.writes.entries[key.writes[j]];
            for (int j = 0; j < key.strobe_count; ++j) r.strobes[j] = t.strobes.entries[key.strobes[j]];
        }
        t.route_of[port] = static_cast<uint8_t>(k);
    }
}

[[gnu::always_inline]] inline bool present(const PortEntry& e, const Spectrum& m) {
    return !e.active || e.active(m);
}

// The byte the route's devices put on the bus, or the idle bus.
[[gnu::always_inline]] inline uint8_t devices_read(Spectrum& m, uint16_t port, const Route& r) {
    for (int k = 0; k < r.read_count; ++k)
        if (present(r.reads[k], m)) return r.reads[k].read(m, port);
    return ula_idle_bus(m);
}

// A read with a playback, a recorder or strobes to serve: out of the common path.
[[gnu::noinline]] uint8_t read_served(Spectrum& m, uint16_t port, const Route& r) {
    uint8_t v = 0;
    if (!table.source || !table.source(table.source_context, port, v)) v = devices_read(m, port, r);
    if (table.observer) table.observer(table.observer_context, port, v);
    for (int k = 0; k < r.strobe_count; ++k)
        if (present(r.strobes[k], m)) r.strobes[k].strobe(m, port, v);
    return v;
}

// Any other read: the entries' `active`, the idle bus, the strobes, a playback or a recorder.
[[gnu::noinline]] uint8_t read_general(Spectrum& m, uint16_t port, const Route& r) {
    if (r.strobe_count || table.tapped) return read_served(m, port, r);
    return devices_read(m, port, r);
}

[[gnu::noinline]] void refresh_routes() {
    build_routes();
    table.stale = false;
}

[[gnu::always_inline]] inline uint8_t table_read(Spectrum& m, uint16_t port) {
    if (table.stale) [[unlikely]]
        refresh_routes();
    const Route& r = table.routes[table.route_of[port]];
    if (r.simple && !table.tapped) [[likely]]
        return r.reads[0].read(m, port);
    return read_general(m, port, r);
}

[[gnu::always_inline]] inline void table_write(Spectrum& m, uint16_t port, uint8_t value) {
    if (table.stale) [[unlikely]]
        refresh_routes();
    const Route& r = table.routes[table.route_of[port]];
    for (int k = 0; k < r.write_count; ++k)
        if (present(r.writes[k], m)) r.writes[k].write(m, port, value);
}

}  // namespace

void port_register_module(const PortModule& module) {
    for (int i = 0; i < table.module_count; ++i)
        if (table.modules[i] == &module) return;
    if (table.module_count == PORT_MODULES_MAX) std::abort();
    table.modules[table.module_count++] = &module;
    for (int i = 0; i < module.entry_count; ++i) {
        const PortEntry& e = module.entries[i];
        if (e.read) table.reads.add(e);
        if (e.write) table.writes.add(e);
        if (e.strobe) table.strobes.add(e);
    }
    // Built at the next access, once for all the modules registered at start.
    table.stale = true;
}

int port_module_count() { return table.module_count; }
const PortModule& port_module(int index) { return *table.modules[index]; }

void port_modules_reset(Spectrum& m) {
    for (int i = 0; i < table.module_count; ++i)
        if (table.modules[i]->reset) table.modules[i]->reset(m);
}

void port_modules_frame(Spectrum& m) {
    for (int i = 0; i < table.module_count; ++i)
        if (table.modules[i]->frame) table.modules[i]->frame(m);
}

void port_modules_state_out(const Spectrum& m) {
    for (int i = 0; i < table.module_count; ++i)
        if (table.modules[i]->state_out) table.modules[i]->state_out(m);
}

void port_modules_state_in(Spectrum& m) {
    for (int i = 0; i < table.module_count; ++i)
        if (table.modules[i]->state_in) table.modules[i]->state_in(m);
}

void port_set_read_source(PortReadSource source, void* context) {
    table.source = source;
    table.source_context = context;
    table.tapped = table.source || table.observer;
}

void port_set_read_observer(PortReadObserver observer, void* context) {
    table.observer = observer;
    table.observer_context = context;
    table.tapped = table.source || table.observer;
}

uint8_t port_table_read(Spectrum& m, uint16_t port) { return table_read(m, port); }
void port_table_write(Spectrum& m, uint16_t port, uint8_t value) { table_write(m, port, value); }

int port_in(Spectrum& m, uint32_t port) {
    io_cycle(m, port);
    return table_read(m, static_cast<uint16_t>(port));
}

void port_out(Spectrum& m, uint32_t port, uint32_t value) {
    io_cycle(m, port);
    table_write(m, static_cast<uint16_t>(port), static_cast<uint8_t>(value));
}
