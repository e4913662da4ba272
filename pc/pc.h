// The emulated PC as a whole: its devices wired to the port space, and the host's turns.
#pragma once
#include <string>

#include "pc/host.h"

void pc_init(PcHost* host);
void pc_shutdown();
PcHost* pc_host();

// Give the host its turn to deliver input. Cheap; never blocks.
void pc_poll();
// Waiting with nothing to do: let the host block until input comes.
void pc_idle();

// The user asked the program to end (window closed).
void pc_request_quit();
int pc_quit_requested();

// A file dropped on the host's window, kept until the program takes it (the last one wins).
void pc_file_dropped(const char* path);
bool pc_take_dropped_file(std::string& path);
