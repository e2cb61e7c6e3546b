// The guest CPU's general registers by their assembler names, as indexes into CPUState::gpr: one set for
// every test, so that test files can be compiled together (a unity build) without clashing definitions.
#pragma once

enum GuestRegister {
    kZero, kAt, kV0, kV1, kA0, kA1, kA2, kA3,
    kT0, kT1, kT2, kT3, kT4, kT5, kT6, kT7,
    kS0, kS1, kS2, kS3, kS4, kS5, kS6, kS7,
    kT8, kT9, kK0, kK1, kGp, kSp, kFp, kRa,
};
