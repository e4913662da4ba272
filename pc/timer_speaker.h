// Programmable interval timer channel 2 (ports 0x42, 0x43) and the PC speaker gate (port 0x61).
//
// The speaker's cone is out while bit 1 of port 0x61 (speaker data) is set and the timer's output
// is high. In the square-wave mode the timer's output is high while its gate (bit 0 of port 0x61) is
// low and for the first half period after the gate rises, then it follows the square wave of
// 1193182 Hz / count. So a write of 0x03 plays the programmed tone, and a write of 0xFF after a write
// of 0x00 (the beeper's "on" for one scanline) puts the cone out for that scanline, unless the timer
// has been programmed since for a tone whose half period is shorter than the time until the next
// write. Other counting modes are not modelled: their output counts as high.
//
// Time: the clock stands still while the program works, so the writes made at one instant of the
// clock (one frame's scanline writes) are spread evenly over the time from that instant to the
// next one at which writes come, which at a steady frame pace is the time since the previous
// such instant: that time, when it is at most SPEAKER_SPREAD_NS, else (after a pause) the last
// one that was (one 50 Hz frame at the start). After the last write of an instant the speaker
// keeps its final state. Timer writes take effect together with the next write of port 0x61 of
// their instant. Writes of an instant not yet played when the next instant's writes begin are
// played at once.
#pragma once
#include <cstdint>

void timer_speaker_init();

constexpr int64_t SPEAKER_SPREAD_NS = 25'000'000;

// For the mixer. The clock has moved on from `from`; output sample `first_sample` (of 48000 a
// second, counted from time 0) is the first to be rendered now.
void speaker_begin_interval(int64_t from, int64_t first_sample);
// Adds the next `frames` output samples to the interleaved stereo buffer `out`.
void speaker_render(float* out, int frames);
