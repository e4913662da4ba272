// Mixes the sound devices of the PC into the host's 48000 Hz stereo output as the clock moves on.
#pragma once
void mixer_init();
void mixer_shutdown();
