// The PC's digital audio output: a queue of 48000 Hz stereo samples that a program fills and the
// card plays as the clock moves on (the way a DMA-driven sound card plays a buffer the program
// keeps topped up). It is there when the host has an audio output.
//
// The card plays one queued frame per output sample. With the queue empty it holds the last
// level it played (a held level is no click, and the mixer's DC blocker takes it away), and a
// write that finds the queue full keeps only what fits.
#pragma once
#include <cstdint>

constexpr int PCM_STREAM_CAPACITY = 16384;  // frames, about a third of a second

void pcm_stream_init();
bool pcm_stream_present();
// Queues `frames` interleaved left/right frames (full scale about +-32767). Returns how many fit.
int pcm_stream_write(const float* samples, int frames);
// Queues `frames` frames of one level (left, right), kept as a count while they are the last ones
// queued. Returns how many fit.
int pcm_stream_fill(float left, float right, int frames);
// Forgets what is queued; the card goes on holding its last level.
void pcm_stream_clear();
int pcm_stream_queued();
// Frames the card has played (queued or held) since it was set up: the PC's time in samples.
int64_t pcm_stream_played();
// Of those, the frames it found the queue empty for.
int64_t pcm_stream_starved();

// For the mixer: adds the next `frames` frames of the card's output to the interleaved stereo
// buffer `out`.
void pcm_stream_render(float* out, int frames);
