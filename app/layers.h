// The program put together: the layers of the Spectrum side are libraries that call only
// downwards; the calls that go up (the processor's ports, traps and debugger, the machine's
// picture, keyboard, sound, tape and dialogs) are hooks, which this fills with the upper layers'
// functions. It runs by itself as each program linking qorvan_lib starts.
#pragma once

void install_layer_hooks();
