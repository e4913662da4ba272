// The environment as the emulated program sees it.
#pragma once

// The value of an environment variable, or nullptr. ULTRASND defaults to the card this PC carries.
const char* pc_getenv(const char* name);
