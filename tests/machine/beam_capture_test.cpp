// The capture of the screen as the beam catches up in steps of any size: each cell holds the screen's
// byte as it was at the first catch-up at or after the cell's fetch moment, and nothing else moves.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/beam.h"
#include "machine/frame.h"
#include "machine/memory.h"
#include "machine/models.h"
#include "tests/support/fresh_machine.h"

namespace {

// A fresh machine each test; the test sets its model up.
class BeamCapture : public FreshMachineTest {};

int interleaved(int y) { return (y & 0xC0) + 8 * (y & 7) + ((y >> 3) & 7); }

TEST_F(BeamCapture, CatchingUpInStepsOfAnySizeCopiesEachCellAtItsMoment) {
    constexpr int LINES = 3;
    for (int model : {MODEL_48K, MODEL_128K}) {
        for (int32_t step : {1, 2, 3, 5, 7, 9, 17, 31, 64, 100, 229}) {
            SCOPED_TRACE(::testing::Message() << "model " << model << " step " << step);
            machine_reset(spectrum, model);
            uint8_t* screen = ram_bank(spectrum.memory, 5);
            for (int k = 0; k < 6912; ++k) screen[k] = static_cast<uint8_t>(k * 7 + 1);
            std::memset(&spectrum.ula.capture, 0, sizeof spectrum.ula.capture);
            uint8_t want_pixels[LINES][32] = {}, want_attrs[LINES][32] = {};
            bool copied[LINES][32] = {};
            beam_begin_frame(spectrum);
            for (int32_t t = beam_fetch_moment(0, 0) - 2; t < beam_fetch_moment(LINES - 1, 31) + 3;
                 t += step) {
                beam_catch_up(spectrum, t);
                for (int y = 0; y < LINES; ++y)
                    for (int c = 0; c < 32; ++c)
                        if (!copied[y][c] && beam_fetch_moment(y, c) <= t) {
                            copied[y][c] = true;
                            want_pixels[y][c] = screen[32 * interleaved(y) + c];
                            want_attrs[y][c] = screen[6144 + 32 * (y / 8) + c];
                        }
                for (int y = 0; y < LINES; ++y) {
                    ASSERT_EQ(std::memcmp(spectrum.ula.capture.pixels[y], want_pixels[y], 32), 0)
                        << "pixels, line " << y << " t " << t;
                    ASSERT_EQ(std::memcmp(spectrum.ula.capture.attrs[y], want_attrs[y], 32), 0)
                        << "attributes, line " << y << " t " << t;
                }
                for (int k = 0; k < 6912; ++k)
                    screen[k] = static_cast<uint8_t>(screen[k] + 1);  // every byte written
            }
            for (int y = LINES; y < 192; ++y) {
                const uint8_t zero[32] = {};
                ASSERT_EQ(std::memcmp(spectrum.ula.capture.pixels[y], zero, 32), 0) << y;
            }
        }
    }
}

}  // namespace
