// SPDX-License-Identifier: MIT
// For the platform files of process.h alone: their signal and console handlers note here the
// signal that asks this process to stop, which stop_requested then returns. It only stores the
// number, so a signal handler may call it.
#pragma once

namespace launch {

void note_stop(int signal);

}  // namespace launch
