// A header that speaks of `spectrum` only in comments, strings and longer names: the check must not
// count it.
/* Nor here: spectrum.model,
   spectrum. */
#pragma once

inline const char* probe_rom_path = "/usr/share/spectrum-roms/\"spectrum\"";
inline const char probe_quote = '"';
inline const char* probe_text = "spectrum.model";
inline int spectrum_count = 0;
