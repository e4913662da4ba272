// Programmable interval timer channel 2 (ports 0x42, 0x43) and the PC speaker gate (port 0x61).
#pragma once
void timer_speaker_init();
