// Gravis Ultrasound card at the base port named by ULTRASND.
#pragma once
void ultrasound_init();
