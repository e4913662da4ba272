// libFuzzer harness for the RZX reader and playback: the input is read as a recording. The
// sanitizers catch any access outside a buffer; the reader either takes the file or gives a reason;
// what it takes stays within its limits and every frame's values lie within its segment's; a
// refused playback leaves the machine's RAM, registers and model as they were; a playback started
// runs its first frames (whatever their counts) and stops cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/headless_host.h"
#include "machine/input_log.h"
#include "pc/pc.h"
#include "snapshot/rzx.h"
#include "snapshot/rzx_session.h"

namespace {

FUZZ_NOT_COVERED void check_recording(const RzxRecording& r) {
    size_t frames = 0;
    for (const RzxSegment& s : r.segments) {
        if (s.snapshot.size() > RZX_SNAPSHOT_MAX || s.inputs.size() > RZX_INPUTS_MAX) std::abort();
        for (const RzxFrame& f : s.frames)
            if (f.first > s.inputs.size() || f.count > s.inputs.size() - f.first) std::abort();
        frames += s.frames.size();
    }
    if (frames != r.frame_count || frames > RZX_FRAMES_MAX || r.segments.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HeadlessHost host;
    static const bool ready = [] {
        pc_init(&host);
        return true;
    }();
    (void)ready;
    fuzz_start_machine_once();
    const std::span<const uint8_t> bytes = fuzz_bytes(data, size);
    RzxRecording r;
    const std::string why = rzx_parse(bytes, r);
    if (why.empty()) check_recording(r);

    const int played = fuzz_load_checked(rzx_play, bytes);
    if (played && !why.empty()) std::abort();
    if (played) {
        for (int k = 0; k < 2 && rzx_playing(); ++k) rzx_run_frame(spectrum);
        rzx_stop();
        rzx_take_notice();
        if (rzx_playing() || input_log.mode != INPUT_LIVE) std::abort();
        machine_reset(spectrum, MODEL_48K);
    }
    return 0;
}
